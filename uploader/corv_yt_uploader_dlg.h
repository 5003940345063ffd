#pragma once
// The uploader's progress window (320 x 140, borderless, dragged by its top band): reads the
// upload hand-off, gets a valid access token for the job's account (stored, refreshed, or by a
// new sign-in), runs the upload worker, shows the current file's percentage and a file counter,
// and ends with a box that tells success or failure.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/base_dlg.h"
#include "ui/warning_dlg.h"
#include "uploader/upload_entry.h"
#include "uploader/upload_thread.h"
#include "uploader/uploader_bmp_button.h"

inline constexpr uint32_t WM_UPLOADER_START = WM_APP + 2;
inline constexpr uint32_t WM_UPLOADER_PROGRESS = WM_APP + 3;
inline constexpr uint32_t WM_UPLOADER_DONE = WM_APP + 4;
inline constexpr uint32_t WM_UPLOADER_FAILED = WM_APP + 5;

class CCorvYtUploaderDlg : public CBaseDlg {
public:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 140;
    static const Rect kLineRect;
    static const Rect kProgressRect;
    static const Rect kPercentRect;
    static const Rect kCounterRect;
    static const Rect kCloseRect;

    // handoff_path: the first command-line argument; only its existence is tested, the job is
    // always read from CCorvYtUploader::HandoffPath().
    explicit CCorvYtUploaderDlg(std::string handoff_path);
    ~CCorvYtUploaderDlg() override;

    // A new access token by the sign-in view, stored under the job's account; none when there
    // is no sign-in view, it was cancelled or brought no code (why, unless the user cancelled,
    // goes to FailureReason()), or the code could not be exchanged (the service's reason then
    // goes to FailureReason()).
    virtual std::optional<std::string> SignIn();
    // A new access token for the job's stored refresh token, stored with it; none when there is
    // no stored refresh token or the service refused it (its reason goes to FailureReason()).
    virtual std::optional<std::string> RefreshStoredToken();

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // The worker's callback (worker thread): stores the percentage and file index, posts to the window.
    static int UploadProgressCallback(int kind, int value, int index, void* context);

    // "Version\n<file version>" in a box captioned `caption`.
    static std::string VersionText();

    int32_t Percent() const { return m_nPercent; }
    int32_t Current() const { return m_nCurrent; }
    int32_t FileCount() const { return m_nFileCount; }
    // The reason for the failure the box tells: the service's, or why the sign-in brought no
    // code (empty when there is none to tell).
    const std::string& FailureReason() const { return m_strFailureReason; }
    CBmpButton& CloseButton() { return m_btnClose; }

protected:
    // Modal boxes; tests replace them. The failure box adds FailureReason() on a line of its own.
    virtual void ShowResultBox(bool success);
    virtual void ShowVersionBox(const std::string& caption);

    void OnUploaderStart();
    void OnUploaderProgress(WPARAM percent);
    void OnUploaderDone();
    void OnUploaderFailed(WPARAM code);
    void OnPaint();
    void EndUpload();

    CUploadThread m_thread;
    // Written by the worker, read by the window while painting.
    std::atomic<int32_t> m_nPercent{0};
    std::atomic<int32_t> m_nCurrent{0};
    CUploaderBmpButton m_btnClose;
    std::string m_strHandOffPath;
    int32_t m_nTokenIndex = -1;
    std::string m_strAccountName;
    int32_t m_nFileCount = 0;
    std::vector<UploadEntry_t> m_pEntries;
    bool m_bFinished = false;
    std::string m_strFailureReason;
    // The file whose refused token was last answered with the stored refresh token: a second
    // refusal for the same file goes to the interactive sign-in.
    int32_t m_nRefreshedFile = -1;
};
