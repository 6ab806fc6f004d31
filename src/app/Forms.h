// The small window layer the program needs: the application object, a
// dialog-style form built from its description, and the base of its
// controls. Every event runs inside the application's guard, so a failure
// ends the handler and shows the standard error box.
#pragma once

#include <windows.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Exceptions.h"
#include "FormDescription.h"
#include "ScopedWin.h"

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject& sender)>;

// A Win32 call that failed; the message names the call and the system's reason.
class EWin32Error : public Exception {
public:
    using Exception::Exception;
};
[[noreturn]] void RaiseLastWin32Error(const std::string& what);

// A window with a C++ object behind it. Windows of our own classes and
// subclassed system controls both reach WndProc.
class TWinObject : public TObject {
public:
    TWinObject() = default;
    ~TWinObject() override;
    TWinObject(const TWinObject&) = delete;
    TWinObject& operator=(const TWinObject&) = delete;

    HWND Handle() const { return FHandle.Get(); }
    // Releases the window now: for owners whose children must go first.
    void DestroyHandle();

    // Registers a window class whose windows all come to WndProc.
    static void RegisterOwnClass(const char* className, UINT style, HBRUSH background);

protected:
    // Creates the window and connects it to this object. For a system class
    // (`subclass`), its own procedure is kept for CallDefault.
    void CreateHandle(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& bounds,
                      HWND parent, int id, bool subclass);
    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT CallDefault(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    ScopedWindow FHandle;
    WNDPROC FDefaultProc = nullptr;
};

// WM_PAINT and WM_ERASEBKGND of a control that paints all of itself with
// `paint(dc)`: the message's result, or nothing for any other message.
template <typename Paint>
std::optional<LRESULT> PaintAllOfItself(HWND window, UINT message, Paint paint) {
    if (message == WM_ERASEBKGND) return 1;  // the paint covers everything
    if (message != WM_PAINT) return std::nullopt;
    ScopedPaint scope(window);
    paint(scope.Get());
    return 0;
}

class TForm;

// Children tell their parent nothing on creation or destruction; the form
// does not need it, and an object being torn down must not hear of it.
inline constexpr DWORD kChildExStyle = WS_EX_NOPARENTNOTIFY;

class TControl : public TWinObject {
public:
    TControl(TForm& owner, const ControlDescription& row) : FOwner(owner), FRow(row) {}

    const char* Name() const { return FRow.name; }
    int TabOrder() const { return FRow.tabOrder; }
    const ControlDescription& Row() const { return FRow; }

    // Builds the window at its scaled bounds with the form's font.
    virtual void Create(HWND parent, HFONT font, const RECT& bounds, int id) = 0;

    // The keyboard focus came to this control from elsewhere in the form.
    virtual void DoEnter() {}
    // Push buttons click on Enter while they have the focus.
    virtual bool ClicksOnEnter() const { return false; }
    virtual void Click();

    TNotifyEvent OnClick;

protected:
    TForm& FOwner;
    const ControlDescription& FRow;
};

enum class TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject& sender, TCloseAction& action)>;

class TForm : public TWinObject {
public:
    explicit TForm(const FormDescription& description);
    ~TForm() override;

    // The control of that name from the description; fails when there is none
    // of that kind, which is a fault in the description.
    template <typename T>
    T& Component(const char* name) {
        T* control = dynamic_cast<T*>(FindComponent(name));
        if (!control) throw Exception(std::string("Component not found: ") + name);
        return *control;
    }
    TControl* FindComponent(const std::string& name) const;

    // Scales a design-time length by the font's text height rule.
    int Scale(int designLength) const { return MulDiv(designLength, FTextHeight, FDesignTextHeight); }
    HFONT Font() const { return FFont.Get(); }

    void ShowCentred();
    // Asks the form to close; OnClose may refuse by failing or by caNone.
    void Close();

    // Tab, Enter on a push button, Esc and arrows between buttons, before the
    // message reaches the focused control. True when it was handled here.
    bool PreTranslateMessage(const MSG& message);

    // A control of this form received the keyboard focus.
    void ControlFocused(TControl& control);

    // Appends an item, below a separator, to the window's system menu;
    // choosing it runs `handler` as an event of the form.
    void AddSystemMenuItem(const char* caption, TNotifyEvent handler);

    TNotifyEvent OnCreate;
    TCloseEvent OnClose;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    TControl* ControlOf(HWND window) const;
    void SelectNext(bool forward);
    void FocusControl(TControl& control);

    ScopedFont FFont;
    int FTextHeight = 13;
    int FDesignTextHeight = 13;
    std::vector<std::unique_ptr<TControl>> FControls;
    std::vector<TControl*> FTabOrder;
    TControl* FActiveControl = nullptr;
    std::vector<TNotifyEvent> FSystemMenuItems;
};

// The font every window of the program uses, scaled to the screen's dots
// per inch from the design resolution.
ScopedFont CreateDesignFont(const DesignFont& design);

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Taken from the module file name; the program never sets it.
    const std::string& Title() const { return FTitle; }

    // Builds the form from its description, makes the first one the main
    // form and runs its OnCreate under the guard.
    template <typename T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        AdoptForm(std::move(form));
    }
    HWND MainFormHandle() const { return FMainForm ? FMainForm->Handle() : nullptr; }

    // Shows the main form and dispatches messages until Terminate.
    void Run();
    void Terminate();

    // Runs an event handler; a failure ends it and shows the error box.
    void Guard(const std::function<void()>& handler);
    // The standard error box: caption the title, stop icon, one OK.
    void ShowException(const std::exception& failure);
    // A failure while the main form was being built: the process ends.
    void ShowApplicationError(const std::exception& failure);

private:
    void AdoptForm(std::unique_ptr<TForm> form);
    std::string FTitle;
    std::unique_ptr<TForm> FMainForm;
};

// The one application object, alive from the start of WinMain to its end.
TApplication& Application();
