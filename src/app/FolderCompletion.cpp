#include "FolderCompletion.h"

#include <shldisp.h>
#include <shlobj.h>

#include <atomic>
#include <cwchar>
#include <vector>

namespace {

// The names the completion asks for: the sub-folders of the folder it last
// expanded. The completion holds this object by its references, so it lives
// as long as the edit does.
class TFolderNames final : public IEnumString, public IACList {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == IID_IEnumString)
            *object = static_cast<IEnumString*>(this);
        else if (id == IID_IACList)
            *object = static_cast<IACList*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++FReferences; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --FReferences;
        if (left == 0) delete this;
        return left;
    }

    // The completion calls this with the text up to the last separator each
    // time that part changes, before it enumerates.
    HRESULT STDMETHODCALLTYPE Expand(PCWSTR typed) override {
        FNames.clear();
        FNext = 0;
        if (!typed) return S_OK;
        const std::wstring folder = typed;
        WIN32_FIND_DATAW entry;
        HANDLE search =
            FindFirstFileExW((folder + L"*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
        if (search == INVALID_HANDLE_VALUE) return S_OK;
        do {
            if (auto name = FolderSuggestion(folder, entry)) FNames.push_back(std::move(*name));
        } while (FindNextFileW(search, &entry));
        FindClose(search);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, LPOLESTR* names, ULONG* fetched) override {
        if (!names || (wanted != 1 && !fetched)) return E_POINTER;
        ULONG given = 0;
        for (; given < wanted && FNext < FNames.size(); ++given, ++FNext) {
            const std::wstring& name = FNames[FNext];
            const size_t bytes = (name.size() + 1) * sizeof(wchar_t);
            names[given] = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
            if (!names[given]) {
                for (ULONG i = 0; i < given; ++i) CoTaskMemFree(names[i]);
                if (fetched) *fetched = 0;
                return E_OUTOFMEMORY;
            }
            std::wmemcpy(names[given], name.c_str(), name.size() + 1);
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        const size_t left = FNames.size() - FNext;
        FNext += count < left ? count : left;
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        FNext = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumString** copy) override {
        if (copy) *copy = nullptr;
        return E_NOTIMPL;
    }

private:
    ~TFolderNames() = default;

    std::atomic<ULONG> FReferences{1};
    std::vector<std::wstring> FNames;
    size_t FNext = 0;
};

}  // namespace

std::optional<std::wstring> FolderSuggestion(const std::wstring& typed, const WIN32_FIND_DATAW& entry) {
    const DWORD attributes = entry.dwFileAttributes;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    if (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) return std::nullopt;
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") return std::nullopt;
    return typed + name;
}

bool CompleteFolderNames(HWND edit) {
    IAutoComplete2* completion = nullptr;
    if (FAILED(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER, IID_IAutoComplete2,
                                reinterpret_cast<void**>(&completion))))
        return false;
    auto* names = new TFolderNames;
    bool attached = SUCCEEDED(completion->SetOptions(ACO_AUTOSUGGEST)) &&
                    SUCCEEDED(completion->Init(edit, static_cast<IEnumString*>(names), nullptr, nullptr));
    names->Release();
    completion->Release();
    return attached;
}
