// The pane's buttons and combo boxes: delete, download, share and the filters.
#include <algorithm>
#include <filesystem>

#include "app/camera/del_file_dlg.h"
#include "app/camera/download_file_dlg.h"
#include "app/playback/camera_answer_target.h"
#include "app/playback/multi_review_wnd.h"
#include "app/share/upload_item.h"
#include "common/base/debug_log_setting.h"
#include "common/base/text_util.h"
#include "platform/profile/profile.h"
#include "resources/string_table.h"

using reviewfileinfo::FileInfo_t;

// Maps the combo position to the list's own filter code: position 1 gives 4, 2 gives 1, 3 gives 5.
// Position 0 and a combo without a selection both end in the default, code 0, the same value
// Refresh sets when it puts the combo back to its first entry.
void CMultiReviewWnd::OnAspectChange() {
    switch (m_cbAspect.GetCurSel()) {
    case 1: m_wndList.SetAspectFilter(4); break;
    case 2: m_wndList.SetAspectFilter(1); break;
    case 3: m_wndList.SetAspectFilter(5); break;
    default: m_wndList.SetAspectFilter(0); break;
    }
    m_wndList.Invalidate(false);
}

// Works from the item data, not the position, because SetSource refills this combo with different
// contents, so a position has no fixed meaning. Data 2 becomes type filter 1, data 4 becomes 2,
// and anything else, no selection included, clears the filter.
void CMultiReviewWnd::OnFormatChange() {
    const int selection = m_cbFormat.GetCurSel();
    const uintptr_t data = selection >= 0 ? m_cbFormat.GetItemData(selection) : 0;
    m_wndList.SetTypeFilter(data == 2 ? 1 : data == 4 ? 2 : 0);
    m_wndList.Invalidate(false);
    // With a camera of product 1 as the source, the choice also switches the camera: data 2 asks
    // for mode 4, data 4 for mode 5. Clearing the filter leaves the camera's mode alone.
    if (m_nSource == 1 && m_pWiFiMgr && CameraProduct() == 1 && (data == 2 || data == 4)) {
        if (m_pWiFiMgr->SetMode(data == 2 ? 4 : 5, &CMultiReviewWnd::_setModeCBR, CameraAnswerTarget(*this))) ShowBusy();
    }
}

bool CMultiReviewWnd::DeleteSelected() {
    // Shared by both branches, and called after they know something is selected, so an empty
    // selection raises no question. Result 0 stands for the first button, OK.
    auto confirm = [this] {
        WarningParam_t param;
        param.icon = 548;
        param.caption = resources::LoadResString(1070);  // "Delete"
        param.message = resources::LoadResString(1276);  // "Would you like to Delete?"
        param.size_kind = 1;
        param.button_count = 2;
        param.buttons[0] = resources::LoadResString(1062);  // "OK"
        param.buttons[1] = resources::LoadResString(1064);  // "Cancel"
        return showWarning(param) == 0;
    };
    bool deleted = false;
    bool refused = false;            // a local file could not be deleted
    std::vector<std::string> kept;  // the chosen local files still there, in list order
    if (m_nSource == 1) {
        std::vector<void*> selected;
        if (m_wndList.GetSelectedItemData(&selected) <= 0 || !confirm()) return false;
        SyncCamera();
        // The camera is told DCF numbers, not paths. They are copied out of the records here
        // because Refresh below can free those records through ClearList.
        std::vector<uint32_t> indexes;
        for (void* data : selected)
            if (data) indexes.push_back(static_cast<uint32_t>(static_cast<FileInfo_t*>(data)->dcfIndex));
        runCameraDelete(indexes);
        Refresh();
        deleted = true;
    } else {
        std::vector<std::string> paths;
        if (m_wndList.GetSelectedPaths(&paths) <= 0) return false;
        // A thumbnail is still being made. The delete is put off before the question is asked;
        // OnLocalThumb finds the flag, sets the state back to 0 and calls this method again, so
        // the user is asked once.
        if (m_nThumbState == 1) {
            m_bDeleteAfterThumb = 1;
            return false;
        }
        if (!confirm()) return false;
        refused = runLocalDelete(paths);
        std::vector<unsigned> positions;
        m_wndList.GetSelectedPositions(&positions);
        // Sorted so that the loop can run from the highest position down: with 2 and 5 selected, 5
        // goes first and 2 still points at the same item.
        std::sort(positions.begin(), positions.end());
        // Only entries whose file is really gone leave the list: a failed or cancelled delete
        // keeps the rest.
        for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
            const int index = static_cast<int>(*it);
            FileInfo_t* record = Record(index);
            std::error_code error;
            if (record && std::filesystem::exists(record->path.value_or(""), error)) {
                // The walk runs backwards, so inserting at the front restores list order and makes
                // kept.front() the topmost file, the one the warning names.
                kept.insert(kept.begin(), record->path.value_or(""));
                continue;
            }
            m_wndList.RemoveAt(index);
            // The list holds bare pointers into m_records, so the item leaves the list before its
            // record is freed.
            std::erase_if(m_records, [record](const auto& owned) { return owned.get() == record; });
            deleted = true;
        }
        // Removal shifted the items below, and thumbnails are placed by record->index, so local
        // records are renumbered to their new positions.
        for (int i = 0; i < m_wndList.GetCount(); ++i)
            if (FileInfo_t* record = Record(i)) record->dcfIndex = record->index = i;
        // The waiting indexes are list positions too and are stale after a removal.
        m_pending.clear();
        m_wndList.GetPendingIndexes(&m_pending);
        OnSelChange();
    }
    if (deleted) {
        m_wndList.Relayout(false);
        m_wndList.Invalidate(false);
    }
    // The files that stay after a refusal are named; after a cancel the user knows why they stay.
    if (refused && !kept.empty()) showWarning(NotDeletedWarning(kept));
    return deleted;
}

WarningParam_t CMultiReviewWnd::NotDeletedWarning(const std::vector<std::string>& paths) {
    const std::string first = DisplayText(std::filesystem::path(paths.empty() ? "" : paths.front()).filename().string());
    std::string text;
    if (paths.size() == 1) {
        text = resources::LoadResString(kOneNotDeletedText, first);
    } else {
        // Here the loader is given just the count. The name goes into the "%s" still left in the
        // text, by hand; a text without that mark keeps the count alone.
        text = resources::LoadResString(kSomeNotDeletedText, std::to_string(paths.size()));
        if (const size_t mark = text.find("%s"); mark != std::string::npos) text.replace(mark, 2, first);
    }
    WarningParam_t warning;
    warning.icon = 545;
    warning.caption = resources::LoadResString(1225);  // "Error"
    warning.message = text;
    warning.size_kind = 0;  // a name needs the wider face
    warning.button_count = 1;
    warning.buttons[0] = resources::LoadResString(1062);  // "OK"
    return warning;
}

// Reports whether the dialog ended on a failure, not its modal result, so that DeleteSelected can
// tell a refusal from a cancel.
bool CMultiReviewWnd::runLocalDelete(const std::vector<std::string>& paths) {
    CDelFileDlg dialog(paths, this);
    dialog.DoModal();
    return dialog.EndedOnFailure();
}

intptr_t CMultiReviewWnd::runCameraDelete(const std::vector<uint32_t>& dcfIndexes) {
    CDelFileDlg dialog(dcfIndexes, this);
    return dialog.DoModal();
}

void CMultiReviewWnd::DownloadSelected() {
    if (m_nSource != 1 || !m_pWiFiMgr) {
        ShowError(545, resources::LoadResString(1185), resources::LoadResString(1065));  // "Close"
        return;
    }
    std::vector<void*> selected;
    m_wndList.GetSelectedItemData(&selected);
    // Copied by value, so the dialog reads an array of its own that stays alive until the modal
    // call returns, whatever happens to m_records meanwhile.
    std::vector<FileInfo_t> files;
    for (void* data : selected)
        if (data) files.push_back(*static_cast<FileInfo_t*>(data));
    runDownload(CameraProduct(), InputPath(true), files, m_strDscKey);
}

intptr_t CMultiReviewWnd::runDownload(int product, const std::string& folder, const std::vector<FileInfo_t>& files,
                                      const std::optional<std::string>& keyText) {
    CDownloadFileDlg dialog(product, folder, files.data(), static_cast<int>(files.size()), keyText, this);
    return dialog.DoModal();
}

// One file gets a dialog that fills in the item and chooses the service; several files share one
// privacy setting and go to service 1. Nothing selected does nothing, and any result but IDOK
// stops before the upload.
void CMultiReviewWnd::ShareSelected() {
    std::vector<std::string> paths;
    m_wndList.GetSelectedPaths(&paths);
    if (paths.size() == 1) {
        UploadItem_t item;
        item.path = paths[0];
        int service = 0, account = -1;
        std::string accountName;
        if (runUploadOne(paths[0], &item, &service, &account, &accountName) != IDOK) return;
        launchUploader(&item, 1, service, account, accountName);
    } else if (paths.size() > 1) {
        int privacy = 0, account = -1;
        std::string accountName;
        if (runUploadMany(&privacy, &account, &accountName) != IDOK) return;
        std::vector<UploadItem_t> items;
        for (const std::string& path : paths) items.push_back(UploadItem_t{path, std::nullopt, std::nullopt, privacy});
        launchUploader(items.data(), static_cast<int>(items.size()), 1, account, accountName);
    }
}

namespace {

// A function-local static is built on first use, so hooks can be set at any point of start-up. All
// panes share this one set.
MultiReviewShareHooks_t& ShareHooks() {
    static MultiReviewShareHooks_t hooks;
    return hooks;
}

}  // namespace

void CMultiReviewWnd::SetShareHooks(MultiReviewShareHooks_t hooks) { ShareHooks() = std::move(hooks); }

// Without a hook the message is shown here, and IDCANCEL makes ShareSelected return before it
// would call launchUploader a second time.
intptr_t CMultiReviewWnd::runUploadOne(const std::string& path, UploadItem_t* item, int* service, int* account, std::string* accountName) {
    if (!ShareHooks().uploadOne) {
        launchUploader(nullptr, 0, 0, -1, {});  // reports that sharing is not available
        return IDCANCEL;
    }
    return ShareHooks().uploadOne(this, path, item, service, account, accountName);
}

intptr_t CMultiReviewWnd::runUploadMany(int* privacy, int* account, std::string* accountName) {
    if (!ShareHooks().uploadMany) {
        launchUploader(nullptr, 0, 0, -1, {});  // reports that sharing is not available
        return IDCANCEL;
    }
    return ShareHooks().uploadMany(this, privacy, account, accountName);
}

// Null items skip the hook and go straight to the error message, which is how the two methods
// above use it. A missing launch hook or one that returns false ends in the same message.
bool CMultiReviewWnd::launchUploader(const UploadItem_t* items, int count, int service, int account, const std::string& accountName) {
    if (items && ShareHooks().launch && ShareHooks().launch(items, count, service, account, accountName)) return true;
    ShowError(545, resources::LoadResString(1185), resources::LoadResString(1065));  // "Close"
    return false;
}
