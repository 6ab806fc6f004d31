#include "FolderDrop.h"

#include <shellapi.h>

#include "CommonTools.h"
#include "FolderSteps.h"
#include "Forms.h"
#include "WideNames.h"

namespace {

FORMATETC FileListFormat() {
    return {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}

// Nothing is moved or copied, only a name taken: copy, or link where the
// source offers no copy.
DWORD TakenEffect(bool accepts, DWORD offered) {
    if (!accepts) return DROPEFFECT_NONE;
    return (offered & DROPEFFECT_COPY) ? DROPEFFECT_COPY : offered & DROPEFFECT_LINK;
}

}  // namespace

std::string DroppedFolder(const std::string& item, bool isFolder) {
    if (isFolder) return AddBackslash(item);
    return item.substr(0, item.find_last_of('\\') + 1);
}

TFolderDrop::TFolderDrop(HWND window, std::function<void(const std::string&)> dropped)
    : FWindow(window), FDropped(std::move(dropped)) {
    FRegistered = SUCCEEDED(RegisterDragDrop(FWindow, this));
}

TFolderDrop::~TFolderDrop() {
    if (FRegistered) RevokeDragDrop(FWindow);
}

HRESULT TFolderDrop::DragEnter(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    FORMATETC format = FileListFormat();
    FAccepts = data && data->QueryGetData(&format) == S_OK;
    *effect = TakenEffect(FAccepts, *effect);
    return S_OK;
}

HRESULT TFolderDrop::DragOver(DWORD, POINTL, DWORD* effect) {
    *effect = TakenEffect(FAccepts, *effect);
    return S_OK;
}

HRESULT TFolderDrop::DragLeave() {
    FAccepts = false;
    return S_OK;
}

HRESULT TFolderDrop::Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) {
    *effect = TakenEffect(FAccepts, *effect);
    FAccepts = false;
    FORMATETC format = FileListFormat();
    STGMEDIUM medium{};
    if (*effect == DROPEFFECT_NONE || FAILED(data->GetData(&format, &medium))) return S_OK;
    // The name as the source gave it, in UTF-16 and of any length: the ANSI
    // form would turn what lies outside the code page into "?".
    const auto list = static_cast<HDROP>(medium.hGlobal);
    std::wstring wide(DragQueryFileW(list, 0, nullptr, 0), L'\0');
    const UINT length = wide.empty() ? 0 : DragQueryFileW(list, 0, wide.data(), static_cast<UINT>(wide.size() + 1));
    ReleaseStgMedium(&medium);
    if (length == 0 || length != wide.size()) return S_OK;
    const std::string item = Narrow(wide);
    const std::string folder = DroppedFolder(item, FolderExists(item));
    // The drop arrives from the source's loop through COM: no failure may
    // go back that way.
    Application().Guard([&] { FDropped(folder); });
    return S_OK;
}
