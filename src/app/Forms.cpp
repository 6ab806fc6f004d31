#include "Forms.h"

#include <algorithm>
#include <initializer_list>
#include <new>
#include <typeinfo>

#include "AppTitle.h"
#include "Controls.h"
#include "SystemErrors.h"
#include "WideNames.h"

namespace {

TApplication* gApplication = nullptr;

// The name of a failure's kind for the "Application Error" box.
const char* FailureKind(const std::exception& failure) {
    if (dynamic_cast<const EWin32Error*>(&failure)) return "EWin32Error";
    if (dynamic_cast<const EOutOfResources*>(&failure)) return "EOutOfResources";
    if (dynamic_cast<const std::bad_alloc*>(&failure)) return "EOutOfMemory";
    return "Exception";
}

std::unique_ptr<TControl> MakeControl(TForm& form, const ControlDescription& row) {
    switch (row.kind) {
        case ControlKind::Label:
            return std::make_unique<TLabel>(form, row);
        case ControlKind::Image:
            return std::make_unique<TImageControl>(form, row);
        case ControlKind::SpeedButton:
            return std::make_unique<TSpeedButton>(form, row);
        case ControlKind::Edit:
            return std::make_unique<TEdit>(form, row);
        case ControlKind::Button:
            return std::make_unique<TButton>(form, row);
        case ControlKind::SpinEdit:
            return std::make_unique<TSpinEdit>(form, row);
    }
    throw Exception(std::string("Unknown control kind: ") + row.name);
}

// Dialog frame: caption and close box, fixed size, no icon, no min/max.
constexpr DWORD kFormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;

bool KeyIsDown(int virtualKey) {
    return (GetKeyState(virtualKey) & 0x8000) != 0;
}

}  // namespace

void RaiseLastWin32Error(const std::string& what) {
    // The window's own failures keep the system's sentence whole, period and
    // all; the file messages drop it.
    const DWORD code = GetLastError();
    const std::string text = SystemErrorText(static_cast<int>(code), ErrorTextEnd::AsTheSystemGivesIt);
    throw EWin32Error(what + " failed: " + (text.empty() ? "System error " + std::to_string(code) : text));
}

// ---------------------------------------------------------------- TWinObject

TWinObject::~TWinObject() {
    DestroyHandle();
}

void TWinObject::RegisterOwnClass(const char* className, UINT style, HBRUSH background) {
    const std::wstring name = Wide(className);
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), name.c_str(), &existing)) return;
    // A class of the wide functions: its windows take and give UTF-16 texts,
    // typed characters too, whatever the code page.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = style;
    windowClass.lpfnWndProc = StaticWndProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExW(&windowClass)) RaiseLastWin32Error(std::string("RegisterClassEx ") + className);
}

void TWinObject::CreateHandle(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& bounds,
                              HWND parent, int id, bool subclass) {
    // A child's menu parameter carries its control id.
    HMENU menuOrId = parent && (style & WS_CHILD) ? reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)) : nullptr;
    HWND window = CreateWindowExW(exStyle, Wide(className).c_str(), Wide(text).c_str(), style, bounds.left, bounds.top,
                                  bounds.right - bounds.left, bounds.bottom - bounds.top, parent, menuOrId,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) RaiseLastWin32Error(std::string("CreateWindowEx ") + className);
    FHandle.Reset(window);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (subclass) {
        // Subclassed through the wide function, the control stays a wide
        // window: an ANSI procedure in its chain would turn every text and
        // typed character outside the code page into "?".
        FDefaultProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(StaticWndProc)));
    }
}

void TWinObject::DestroyHandle() {
    HWND window = FHandle.Get();
    if (!window) return;
    // The window may outlive this object by a few messages while it is
    // destroyed; they must not reach the object.
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    if (FDefaultProc) SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefaultProc));
    FDefaultProc = nullptr;
    FHandle.Reset();
}

LRESULT TWinObject::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return CallDefault(message, wParam, lParam);
}

LRESULT TWinObject::CallDefault(UINT message, WPARAM wParam, LPARAM lParam) {
    if (FDefaultProc) return CallWindowProcW(FDefaultProc, Handle(), message, wParam, lParam);
    return DefWindowProcW(Handle(), message, wParam, lParam);
}

LRESULT CALLBACK TWinObject::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TWinObject*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        // Destroyed from outside (with its parent): forget the handle.
        LRESULT result = self->CallDefault(message, wParam, lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->FHandle.Detach();
        self->FDefaultProc = nullptr;
        return result;
    }
    // No failure may cross the system's stack frames: each ends its handler
    // here and is shown in the error box.
    LRESULT result = 0;
    bool handled = false;
    Application().Guard([&] {
        result = self->WndProc(message, wParam, lParam);
        handled = true;
    });
    return handled ? result : 0;
}

// ------------------------------------------------------------------ TControl

void TControl::Click() {
    if (OnClick) OnClick(*this);
}

// --------------------------------------------------------------------- TForm

ScopedFont CreateDesignFont(const DesignFont& design) {
    ScopedGetDc screen(nullptr);
    const int pixelsPerInch = GetDeviceCaps(screen.Get(), LOGPIXELSY);
    LOGFONTW font{};
    font.lfHeight = MulDiv(design.height, pixelsPerInch, design.pixelsPerInch);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    const std::wstring face = Wide(design.name);
    face.copy(font.lfFaceName, LF_FACESIZE - 1);
    ScopedFont result(CreateFontIndirectW(&font));
    if (!result) RaiseLastWin32Error(std::string("CreateFontIndirect ") + design.name);
    return result;
}

TForm::TForm(const FormDescription& description) : FDesignTextHeight(description.designTextHeight) {
    FFont = CreateDesignFont(description.font);
    {
        // The text height of "0" in the scaled font decides whether the
        // whole form scales.
        ScopedGetDc screen(nullptr);
        ScopedSelect select(screen.Get(), FFont.Get());
        SIZE size{};
        GetTextExtentPoint32W(screen.Get(), L"0", 1, &size);
        FTextHeight = size.cy > 0 ? size.cy : FDesignTextHeight;
    }

    RegisterOwnClass(description.className, CS_DBLCLKS, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    RECT frame = {0, 0, Scale(description.clientWidth), Scale(description.clientHeight)};
    AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
    // Placed when shown: centred on the screen.
    const RECT bounds = {0, 0, frame.right - frame.left, frame.bottom - frame.top};
    CreateHandle(kFormExStyle, description.className, description.caption, kFormStyle, bounds, nullptr, 0, false);

    // A fixed dialog frame offers neither size, minimise, maximise nor restore.
    HMENU systemMenu = GetSystemMenu(Handle(), FALSE);
    for (UINT command : {SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) DeleteMenu(systemMenu, command, MF_BYCOMMAND);

    int id = kFirstControlId;
    for (const ControlDescription& row : description.controls) {
        auto control = MakeControl(*this, row);
        const RECT controlBounds = {Scale(row.bounds.left), Scale(row.bounds.top),
                                    Scale(row.bounds.left + row.bounds.width),
                                    Scale(row.bounds.top + row.bounds.height)};
        control->Create(Handle(), FFont.Get(), controlBounds, id++);
        if (control->TabOrder() >= 0) FTabOrder.push_back(control.get());
        FControls.push_back(std::move(control));
    }
    std::stable_sort(FTabOrder.begin(), FTabOrder.end(),
                     [](const TControl* a, const TControl* b) { return a->TabOrder() < b->TabOrder(); });
}

TForm::~TForm() {
    // Children go before their parent, each with its object still whole.
    FActiveControl = nullptr;
    while (!FControls.empty()) FControls.pop_back();
    DestroyHandle();
}

TControl* TForm::FindComponent(const std::string& name) const {
    for (const auto& control : FControls)
        if (name == control->Name()) return control.get();
    return nullptr;
}

TControl* TForm::ControlOf(HWND window) const {
    for (const auto& control : FControls)
        if (control->Handle() == window) return control.get();
    return nullptr;
}

void TForm::ShowCentred() {
    RECT frame{};
    GetWindowRect(Handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(Handle(), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(Handle(), SW_SHOWNORMAL);
    // An error box of FormCreate, owned by the still hidden window, hands the
    // activation back to it while no control can take the focus; showing it
    // then brings no new activation, so the first control gets it here.
    if (GetActiveWindow() == Handle() && !IsChild(Handle(), GetFocus())) SelectNext(true);
    UpdateWindow(Handle());
}

void TForm::Close() {
    TCloseAction action = TCloseAction::caHide;
    // A failing OnClose leaves here as an exception: the form stays open.
    if (OnClose) OnClose(*this, action);
    if (action != TCloseAction::caNone) Application().Terminate();
}

void TForm::ControlFocused(TControl& control) {
    if (FActiveControl == &control) return;
    FActiveControl = &control;
    control.DoEnter();
}

void TForm::FocusControl(TControl& control) {
    SetFocus(control.Handle());
}

void TForm::SelectNext(bool forward) {
    if (FTabOrder.empty()) return;
    const auto count = static_cast<std::ptrdiff_t>(FTabOrder.size());
    auto current = std::find(FTabOrder.begin(), FTabOrder.end(), ControlOf(GetFocus()));
    std::ptrdiff_t index = current == FTabOrder.end() ? (forward ? -1 : 0) : current - FTabOrder.begin();
    for (std::ptrdiff_t step = 0; step < count; ++step) {
        index = (index + (forward ? 1 : count - 1)) % count;
        TControl* next = FTabOrder[static_cast<size_t>(index)];
        if (IsWindowEnabled(next->Handle()) && IsWindowVisible(next->Handle())) {
            FocusControl(*next);
            return;
        }
    }
}

bool TForm::PreTranslateMessage(const MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    if (message.hwnd != Handle() && !IsChild(Handle(), message.hwnd)) return false;
    if (KeyIsDown(VK_CONTROL) || KeyIsDown(VK_MENU)) return false;
    TControl* focused = ControlOf(GetFocus());
    switch (message.wParam) {
        case VK_TAB:
            SelectNext(!KeyIsDown(VK_SHIFT));
            return true;
        case VK_ESCAPE:
            // No cancel button: Esc does nothing.
            return true;
        case VK_RETURN:
            // No default button: Enter clicks only a focused push button.
            if (focused && focused->ClicksOnEnter()) {
                Application().Guard([&] { focused->Click(); });
                return true;
            }
            return false;
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
            // Arrows move between push buttons; edit fields keep them.
            if (focused && focused->ClicksOnEnter()) {
                SelectNext(message.wParam == VK_RIGHT || message.wParam == VK_DOWN);
                return true;
            }
            return false;
        default:
            return false;
    }
}

namespace {

// Commands of our own system menu items: below the system's SC_ range, and
// with the low four bits free, which the system uses in WM_SYSCOMMAND.
constexpr UINT kFirstSystemMenuCommand = 0x1000;
constexpr UINT kSystemMenuCommandStep = 0x10;

}  // namespace

void TForm::AddSystemMenuItem(const char* caption, TNotifyEvent handler) {
    HMENU systemMenu = GetSystemMenu(Handle(), FALSE);
    const UINT command = kFirstSystemMenuCommand + kSystemMenuCommandStep * static_cast<UINT>(FSystemMenuItems.size());
    if (!AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr) ||
        !AppendMenuW(systemMenu, MF_STRING, command, Wide(caption).c_str()))
        RaiseLastWin32Error("AppendMenu");
    FSystemMenuItems.push_back(std::move(handler));
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCOMMAND: {
            const UINT command = static_cast<UINT>(wParam) & 0xFFF0u;
            if (command >= kFirstSystemMenuCommand &&
                command < kFirstSystemMenuCommand + kSystemMenuCommandStep * FSystemMenuItems.size()) {
                const size_t item = (command - kFirstSystemMenuCommand) / kSystemMenuCommandStep;
                if (FSystemMenuItems[item]) FSystemMenuItems[item](*this);
                return 0;
            }
            break;
        }
        case WM_ACTIVATE:
            // Coming back, the focus returns to the control that had it; the
            // first time it goes to the first control in tab order.
            if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
                if (FActiveControl)
                    FocusControl(*FActiveControl);
                else
                    SelectNext(true);
            }
            return 0;
        case WM_SETFOCUS:
            if (FActiveControl) FocusControl(*FActiveControl);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wParam) == BN_CLICKED && lParam) {
                if (TControl* control = ControlOf(reinterpret_cast<HWND>(lParam))) control->Click();
                return 0;
            }
            break;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_ENDSESSION:
            // The desktop session ends: the loop ends without OnClose.
            if (wParam) Application().Terminate();
            return 0;
        default:
            break;
    }
    return CallDefault(message, wParam, lParam);
}

// -------------------------------------------------------------- TApplication

TApplication::TApplication() : FTitle(ModuleApplicationTitle()) {
    gApplication = this;
}

TApplication::~TApplication() {
    FMainForm.reset();
    gApplication = nullptr;
}

TApplication& Application() {
    return *gApplication;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
    TForm& created = *form;
    if (!FMainForm) FMainForm = std::move(form);
    if (created.OnCreate) Guard([&] { created.OnCreate(created); });
}

void TApplication::Run() {
    if (!FMainForm) return;
    FMainForm->ShowCentred();
    MSG message{};
    // The wide loop: a typed character reaches the wide windows whole.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (FMainForm->PreTranslateMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void TApplication::Terminate() {
    PostQuitMessage(0);
}

void TApplication::Guard(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        ShowException(failure);
    } catch (...) {
        ShowException(Exception("Unknown failure"));
    }
}

void TApplication::ShowException(const std::exception& failure) {
    const std::string text = ErrorBoxText(FailureMessage(failure));
    MessageBoxW(MainFormHandle(), Wide(text).c_str(), Wide(FTitle).c_str(), MB_OK | MB_ICONERROR);
}

void TApplication::ShowApplicationError(const std::exception& failure) {
    const std::string text = std::string("Exception ") + FailureKind(failure) + " in module " + FTitle + ".\n" +
                             ErrorBoxText(FailureMessage(failure));
    MessageBoxW(nullptr, Wide(text).c_str(), L"Application Error", MB_OK | MB_ICONERROR);
}
