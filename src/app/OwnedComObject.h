// A COM object of one interface whose owner decides its life (a member or a
// local of the owner): references are not counted, and the object must
// outlive every call the system makes on it.
#pragma once

#include <windows.h>

#include <unknwn.h>

template <typename Interface, const IID& kInterfaceId>
class TOwnedComObject : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id == IID_IUnknown || id == kInterfaceId) {
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
};
