// Input methods of Windows: TSF profiles (and IME layouts IMM32 knows) for the list and for
// selecting one, the IMM open status of the top-level window for opening and closing.
#include "platform/ime/ime.h"

#ifdef Q_OS_WIN
#include <QVector>
#include <QWidget>

// imm.h and msctf.h build on the types of windows.h.
#include <windows.h>

#include <imm.h>
#include <msctf.h>
#include <algorithm>
#include <iterator>

// MinGW-w64's msctf.h lacks these; the values are the Windows SDK's.
#ifndef TF_IPP_FLAG_ENABLED
#define TF_IPP_FLAG_ENABLED 0x00000002
#endif
#ifndef TF_IPPMF_FORPROCESS
#define TF_IPPMF_FORPROCESS 0x10000000
#endif
#ifndef TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE
#define TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE 0x00000004
#endif

namespace ime {

namespace {

// COM on the calling (user-interface) thread; Qt has usually initialised it already.
class ComScope {
  public:
    ComScope() : hr_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) CoUninitialize();
    }

  private:
    HRESULT hr_;
};

template <class T>
class ComPtr {
  public:
    ~ComPtr() {
        if (p_) p_->Release();
    }
    T** Out() { return &p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T* Get() const { return p_; }

  private:
    T* p_ = nullptr;
};

struct Profile {
    DWORD type = 0;
    LANGID lang = 0;
    CLSID clsid{};
    GUID guid{};
    HKL hkl = nullptr;
    QString name;
};

class WindowsBackend : public Backend {
  public:
    QString Kind() const override { return QStringLiteral("windows"); }

    QStringList InstalledNames() override {
        QStringList names;
        for (const Profile& p : Profiles()) names << p.name;
        return names;
    }

    void Apply(QWidget* control, TImeMode mode, const QString& name) override {
        if (mode == imOpen && !name.isEmpty()) Activate(name);
        if (mode == imDontCare || !control) return;
        // The open status lives in the input context of the top-level window; a child's
        // winId() would make it a native window.
        const HWND hwnd = reinterpret_cast<HWND>(control->window()->winId());
        const HIMC himc = ImmGetContext(hwnd);
        if (!himc) return;  // Qt detached it: the control refuses the input method
        ImmSetOpenStatus(himc, mode == imOpen ? TRUE : FALSE);
        ImmReleaseContext(hwnd, himc);
    }

    void RestoreDefault(QWidget*) override {
        HKL hkl = nullptr;
        if (SystemParametersInfoW(SPI_GETDEFAULTINPUTLANG, 0, &hkl, 0) && hkl)
            ActivateKeyboardLayout(hkl, KLF_SETFORPROCESS);
    }

  private:
    // Enabled text services (the IMEs of Windows 8 and later) and the IME layouts; then the IME
    // layouts that TSF did not list (Wine's TSF lists none), as IMM32 knows them.
    QVector<Profile> Profiles() {
        ComScope com;
        QVector<Profile> out;
        ComPtr<ITfInputProcessorProfileMgr> mgr;
        if (SUCCEEDED(CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr,
                                       CLSCTX_INPROC_SERVER, IID_ITfInputProcessorProfileMgr,
                                       reinterpret_cast<void**>(mgr.Out()))))
            AddTsfProfiles(mgr.Get(), out);
        HKL layouts[64];
        const int n = GetKeyboardLayoutList(int(std::size(layouts)), layouts);
        for (int i = 0; i < n; ++i) {
            const HKL hkl = layouts[i];
            if (!ImmIsIME(hkl) ||
                std::any_of(out.begin(), out.end(), [&](const Profile& p) { return p.hkl == hkl; }))
                continue;
            Profile item;
            item.type = TF_PROFILETYPE_KEYBOARDLAYOUT;
            item.lang = LOWORD(reinterpret_cast<UINT_PTR>(hkl));
            item.hkl = hkl;
            item.name = ImeDescription(hkl);
            if (!item.name.isEmpty()) out.push_back(item);
        }
        return out;
    }

    static QString ImeDescription(HKL hkl) {
        wchar_t desc[256] = {};
        const UINT n = ImmGetDescriptionW(hkl, desc, UINT(std::size(desc) - 1));
        return QString::fromWCharArray(desc, int(n));
    }

    static void AddTsfProfiles(ITfInputProcessorProfileMgr* mgr, QVector<Profile>& out) {
        ComPtr<ITfInputProcessorProfiles> profiles;
        mgr->QueryInterface(IID_ITfInputProcessorProfiles,
                            reinterpret_cast<void**>(profiles.Out()));
        ComPtr<IEnumTfInputProcessorProfiles> list;
        if (FAILED(mgr->EnumProfiles(0, list.Out())) || !list) return;
        TF_INPUTPROCESSORPROFILE p;
        ULONG fetched = 0;
        while (list->Next(1, &p, &fetched) == S_OK && fetched == 1) {
            if (!(p.dwFlags & TF_IPP_FLAG_ENABLED)) continue;
            Profile item;
            item.type = p.dwProfileType;
            item.lang = p.langid;
            item.clsid = p.clsid;
            item.guid = p.guidProfile;
            item.hkl = p.hkl;
            if (p.dwProfileType == TF_PROFILETYPE_INPUTPROCESSOR) {
                BSTR desc = nullptr;
                if (profiles &&
                    SUCCEEDED(profiles->GetLanguageProfileDescription(p.clsid, p.langid,
                                                                      p.guidProfile, &desc)) &&
                    desc) {
                    item.name = QString::fromWCharArray(desc);
                    SysFreeString(desc);
                }
            } else if (p.hkl && ImmIsIME(p.hkl)) {
                item.name = ImeDescription(p.hkl);
            }
            if (!item.name.isEmpty()) out.push_back(item);
        }
    }

    void Activate(const QString& name) {
        for (const Profile& p : Profiles()) {
            if (p.name != name) continue;
            ComScope com;
            ComPtr<ITfInputProcessorProfileMgr> mgr;
            HRESULT hr = CoCreateInstance(CLSID_TF_InputProcessorProfiles, nullptr,
                                          CLSCTX_INPROC_SERVER, IID_ITfInputProcessorProfileMgr,
                                          reinterpret_cast<void**>(mgr.Out()));
            if (SUCCEEDED(hr)) {
                if (p.type == TF_PROFILETYPE_INPUTPROCESSOR)
                    hr = mgr->ActivateProfile(
                        p.type, p.lang, p.clsid, p.guid, nullptr,
                        TF_IPPMF_FORPROCESS | TF_IPPMF_DONTCARECURRENTINPUTLANGUAGE);
                else
                    hr = mgr->ActivateProfile(p.type, p.lang, CLSID_NULL, GUID_NULL, p.hkl,
                                              TF_IPPMF_FORPROCESS);
            }
            // an IME layout that only IMM32 knows
            if (FAILED(hr) && p.hkl) ActivateKeyboardLayout(p.hkl, KLF_SETFORPROCESS);
            return;
        }
    }
};

}  // namespace

std::unique_ptr<Backend> MakeWindows() { return std::make_unique<WindowsBackend>(); }

}  // namespace ime

#endif
