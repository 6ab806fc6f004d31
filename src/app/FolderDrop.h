// Folders dropped on a window from Explorer or any other OLE drag source.
#pragma once

#include <windows.h>

#include <ole2.h>

#include <functional>
#include <string>

#include "OwnedComObject.h"

// The folder a dropped item stands for, with a trailing backslash: a folder
// itself, a file the folder it lies in.
std::string DroppedFolder(const std::string& item, bool isFolder);

// While it lives, `window` takes drops of file lists (CF_HDROP); a drop
// hands the folder of its first item to `dropped`, as an event of the
// application. Needs OLE on the window's thread; without it the window
// takes no drops.
class TFolderDrop : public TOwnedComObject<IDropTarget, IID_IDropTarget> {
public:
    TFolderDrop(HWND window, std::function<void(const std::string& folder)> dropped);
    ~TFolderDrop();
    TFolderDrop(const TFolderDrop&) = delete;
    TFolderDrop& operator=(const TFolderDrop&) = delete;

    HRESULT STDMETHODCALLTYPE DragEnter(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragOver(DWORD keys, POINTL point, DWORD* effect) override;
    HRESULT STDMETHODCALLTYPE DragLeave() override;
    HRESULT STDMETHODCALLTYPE Drop(IDataObject* data, DWORD keys, POINTL point, DWORD* effect) override;

private:
    HWND FWindow;
    bool FRegistered = false;
    bool FAccepts = false;  // what is being dragged over the window holds a file list
    std::function<void(const std::string&)> FDropped;
};
