#pragma once
#include <cstdint>

#include "app/playback/seq_list_box.h"
#include "app/playback/seq_rec.h"
#include "ui/base_dlg.h"
#include "ui/bmp_button.h"
#include "ui/bmp_repeat_button.h"

// Events of the sequence editor. entry is null except for SEQ_SELECT and SEQ_DELETED, where it
// points to a copy that lives only during the call.
using SequenceDlgCB_t = void (*)(int event, const CSeqRec::Param* entry, void* context);

enum : int {
    SEQ_ADD_POINT = 0,
    SEQ_ADD_TARGET = 1,
    SEQ_PAUSE = 2,
    SEQ_RESUME = 3,
    SEQ_STOP = 4,
    SEQ_SELECT = 5,
    SEQ_DELETED = 6,
    SEQ_CLEARED = 7,
    SEQ_STEP_BACK = 8,
    SEQ_SECOND_BACK = 9,
    SEQ_STEP_FORWARD = 10,
    SEQ_SECOND_FORWARD = 11,
    SEQ_CLOSE = 12,
};

// The modeless "Auto Move" window beside the viewer: lists the recorder's entries by time, deletes
// one or clears all itself, and turns every other button into an event for its owner, which does
// the work and tells the dialog which state to show (SetTracking, Reset, SetWaiting).
//
// The owner allocates it with new; the constructor creates and shows the window. Close and Esc
// raise SEQ_CLOSE and end it; the object deletes itself once its window is destroyed, so the owner
// forgets its pointer on SEQ_CLOSE. UI thread only.
class CSequenceDlg : public CBaseDlg {
public:
    enum : int {
        IDC_POINT = 2191, IDC_DELETE = 2193, IDC_LIST = 2194, IDC_CLEAR = 2195, IDC_STEP_BACK = 2197,
        IDC_SECOND_BACK = 2198, IDC_STEP_FORWARD = 2199, IDC_SECOND_FORWARD = 2200, IDC_TARGET = 2201,
        IDC_PAUSE = 2202, IDC_RESUME = 2203, IDC_STOP = 2204,
    };
    enum State : int { kIdle = 0, kTracking = 1, kPaused = 2, kWaiting = 3 };
    // Posted to itself to come to the front of the Z order while tracking.
    static constexpr uint32_t WM_SEQDLG_RAISE = WM_APP + 1;
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 320;

    // callback: the viewer's hand-over to its sequence handling (may be null: Point and Target
    // then only log); context: passed back with every event.
    CSequenceDlg(SequenceDlgCB_t callback, void* context, platform::ui::Window* parent);
    ~CSequenceDlg() override;

    bool OnInitDialog() override;
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // State 1 when running, 2 when paused.
    virtual void SetTracking(bool running);
    // State 0.
    virtual void Reset();
    // State 3 when waiting, else 0.
    virtual void SetWaiting(bool waiting);
    // Whether the Target button may show; the current state is applied again.
    virtual void EnableTarget(bool allowed);
    // Whether Stop is visible (states 1 and 2).
    virtual bool IsTrackingShown() const;
    // Lists the recorder's entries, one "hh:mm:ss.mmm" line each in time order.
    virtual void ReloadList();
    virtual void EnableStepButtons(bool enable);
    // Shows, hides, enables and disables the controls for a state; other values are only stored.
    virtual void SetState(int state);

    int GetState() const { return m_nState; }
    bool IsTrackingFlagSet() const { return m_nTracking != 0; }
    CSeqListBox& GetList() { return m_list; }

    // The list line of an entry time given as a fraction of seconds.
    static std::string FormatTime(int64_t numerator, int64_t denominator);

protected:
    virtual void OnCancel();
    void PostNcDestroy() override;

    void OnBtAddPoint();
    void OnBtAddTarget();
    void OnSelChange();
    void OnBtDelete();
    void OnBtClear();
    void OnPaint();

private:
    void raise(int event, const CSeqRec::Param* entry = nullptr);
    void onCommand(int id, int code);
    void enableClearForList();

    CBmpButton m_btnClose;
    CBmpButton m_btnPoint;
    CBmpButton m_btnTarget;
    CBmpButton m_btnPause;
    CBmpButton m_btnResume;
    CBmpButton m_btnStop;
    CBmpButton m_btnDelete;
    CBmpButton m_btnClear;
    CBmpRepeatButton m_btnStepBack;      // "<"
    CBmpRepeatButton m_btnSecondBack;    // "<<"
    CBmpRepeatButton m_btnStepForward;   // ">"
    CBmpRepeatButton m_btnSecondForward; // ">>"
    CSeqListBox m_list;
    int32_t m_nTracking = 0;
    int32_t m_nTargetAllowed = 0;
    int32_t m_nState = kIdle;
    SequenceDlgCB_t m_callback;
    void* m_pContext;
    bool m_bEnded = false;
};
