// The pane's file list: reading the source, the thumbnail chain and the page's file operations.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/playback/listed_folder.h"
#include "app/playback/multi_review_wnd.h"
#include "common/base/debug_log.h"
#include "common/base/debug_log_setting.h"
#include "common/base/text_util.h"
#include "platform/base/known_folders.h"
#include "platform/profile/profile.h"
#include "platform/ui/file_dialog.h"
#include "resources/string_table.h"

using reviewfileinfo::FileInfo_t;

namespace {

constexpr const char* kDocumentsSubfolder = "ORVIKA_360_VR";

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes of
// non-ASCII names can be where char is signed.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Name order without regard to ASCII case, as the camera's own file system lists names; names
// equal but for case keep a fixed order.
bool NameBefore(const std::string& a, const std::string& b) {
    // Folding to upper case decides where '_' (95) falls: after 'A' to 'Z' (65 to 90). So "dsca"
    // sorts before "DSC_1"; folding to lower case would turn that round.
    const auto upper = [](unsigned char c) { return static_cast<unsigned char>(std::toupper(c)); };
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [&](unsigned char x, unsigned char y) { return upper(x) < upper(y); });
    if (less) return true;
    // The reverse comparison tells "greater" from "equal but for case". Only the equal pair falls
    // through to the plain comparison, so "A.jpg" comes before "a.jpg", and std::sort keeps the
    // strict order it requires.
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [&](unsigned char x, unsigned char y) { return upper(x) < upper(y); });
    return !greater && a < b;
}

enum class EntryKind { kFolder, kFile, kOther };

EntryKind KindOf(const std::string& path) {
    struct stat info {};
    // A link whose target is gone fails here and counts as kOther, so ListFolder leaves it out.
    if (::stat(path.c_str(), &info) != 0) return EntryKind::kOther;
    if (S_ISDIR(info.st_mode)) return EntryKind::kFolder;
    return S_ISREG(info.st_mode) ? EntryKind::kFile : EntryKind::kOther;
}

// The folders and regular files of a folder (links followed), in name order: a directory read
// lists them in an order of the file system's own (hash or creation order). A named pipe, a socket
// or a device is left out: whatever opened one to read it would wait for a writer.
std::vector<std::pair<std::string, EntryKind>> ListFolder(const std::string& folder) {
    std::vector<std::pair<std::string, EntryKind>> entries;
    // The deleter closes the directory on every return path and is not run for a null handle. A
    // folder that cannot be opened gives an empty list, the same as an empty folder.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir) return entries;
    while (dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Joined without a separator, so the folder passed in must end in '/'. InputPath(true) and
        // the DCIM branch of Refresh both see to that.
        const EntryKind kind = KindOf(folder + name);
        if (kind != EntryKind::kOther) entries.emplace_back(name, kind);
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return NameBefore(a.first, b.first); });
    return entries;
}

}  // namespace

// The item data is a bare pointer to a record owned by m_records. It is valid until that record is
// erased, so callers that remove an item fetch the pointer first.
FileInfo_t* CMultiReviewWnd::Record(int index) const {
    void* data = nullptr;
    if (!m_wndList.GetItemData(index, &data)) return nullptr;
    return static_cast<FileInfo_t*>(data);
}

int CMultiReviewWnd::CameraProduct() const { return m_pWiFiMgr ? m_pWiFiMgr->GetProduct() : -1; }

// With settle false this returns the stored text as it is, perhaps empty or gone, which is enough
// as a dialog's starting point. With settle true it also repairs: it may create the default
// folder, write it to the settings, and it ends the result in '/'.
std::string CMultiReviewWnd::InputPath(bool settle) {
    platform::Profile profile;
    // A folder chosen in this run wins over the setting, because it is held exactly when the
    // setting could not be written.
    std::string path = m_strChosenFolder ? *m_strChosenFolder : profile.GetString(kSettingsKey, "InputPath").value_or("");
    if (!settle) return path;
    if (path.empty() || !IsFolder(path)) {
        // The chosen folder is no longer usable; left in place, it would hide the default written
        // below on the next call.
        m_strChosenFolder.reset();
        path = platform::DocumentsFolder() + "/" + kDocumentsSubfolder + "/";
        std::error_code error;
        std::filesystem::create_directories(path, error);
        profile.SetString(kSettingsKey, "InputPath", path);
    }
    if (path.back() != '/') path += '/';
    return path;
}

// Gives the list the record's bare address first and takes ownership afterwards. Moving the
// unique_ptr does not move the record, so the address stays good. If the list refuses the path
// with a negative index, the record is freed on return.
void CMultiReviewWnd::AddLocal(const std::string& path) {
    auto record = std::make_unique<FileInfo_t>();
    record->name = record->path = record->scnPath = record->thmPath = path;
    const int index = m_wndList.AddLocalFile(path, record.get());
    if (index < 0) return;
    record->dcfIndex = record->index = index;
    m_records.push_back(std::move(record));
}

// Looks at one level and does not descend. The extension is what follows the last dot, in any
// case: "clip.part.MP4" is taken, while "clip." and names without a dot are not.
void CMultiReviewWnd::ScanFolder(const std::string& folder) {
    for (const auto& [name, kind] : ListFolder(folder)) {
        if (kind != EntryKind::kFile || name.empty() || name[0] == '.') continue;
        const size_t dot = name.find_last_of('.');
        if (dot == std::string::npos) continue;
        const std::string extension = Lower(name.substr(dot + 1));
        if (extension == "mp4" || extension == "jpg") AddLocal(folder + name);
    }
}

void CMultiReviewWnd::ClearList() {
    // The items point into m_records, so they go before the records do.
    m_wndList.RemoveAll();
    m_records.clear();
    m_pending.clear();
}

// m_nThumbState decides what happens: 0 is idle, 1 means a thumbnail is under way, 2 means a
// reread waits for that thumbnail. A call in state 1 only marks the reread, and the thumbnail
// handler calls back here; a further call in state 2 returns false.
bool CMultiReviewWnd::Refresh() {
    if (m_nThumbState == 1) {
        m_nThumbState = 2;
        return true;
    }
    if (m_nThumbState == 2) return false;
    ClearList();
    m_strListedFolder.clear();
    m_cbAspect.EnableWindow(false);
    if (m_nSource == 1) {
        ShowBusy(true);
        const int product = CameraProduct();
        if (product == 0)
            m_http.SetProduct(0, m_strDscKey);
        else
            m_http.SetProduct(product == 1 || product == 2 ? product : -1, std::nullopt);
        // Counted before the request goes out, so the answer finds itself included. OnFileList
        // takes it off again, and SetSource uses the count to see whether a list is still coming.
        ++m_nListsOutstanding;
        m_http.GetFileList(&CMultiReviewWnd::_fileListCBR, this, &CMultiReviewWnd::_fileListProgressCBR);
        return true;
    }
    const std::string folder = InputPath(true);
    m_strListedFolder = folder;
    std::string trimmed = folder.substr(0, folder.size() - 1);
    // For a folder named DCIM the files are taken from its direct subfolders: "/card/DCIM/" is
    // trimmed to "/card/DCIM" and its last five characters match. Files lying directly in DCIM are
    // not listed. The match is case-sensitive.
    if (trimmed.size() >= 5 && trimmed.compare(trimmed.size() - 5, 5, "/DCIM") == 0) {
        for (const auto& [name, kind] : ListFolder(folder))
            if (kind == EntryKind::kFolder) ScanFolder(folder + name + "/");
    } else {
        ScanFolder(folder);
    }
    m_cbAspect.EnableWindow(true);
    // Combo and filter are reset together, so that what the combo shows matches what the list
    // holds back.
    m_cbAspect.SetCurSel(0);
    m_wndList.SetAspectFilter(0);
    NextThumbnail(true);
    return true;
}

// One link of the disk's thumbnail chain: takes the first waiting position and requests its image;
// OnLocalThumb then calls this again. With refresh true the waiting positions are read anew from
// the list, otherwise the chain goes on with what is left.
bool CMultiReviewWnd::NextThumbnail(bool refresh) {
    if (refresh) {
        m_pending.clear();
        m_wndList.GetPendingIndexes(&m_pending);
    }
    // Idle until a request is really made, so the early returns below leave nothing waiting for an
    // answer.
    m_nThumbState = 0;
    {
        // A closing pane asks for nothing more.
        std::lock_guard lock(m_inbox.mutex);
        if (m_inbox.closing) return false;
    }
    if (m_pending.empty()) return false;
    const unsigned index = m_pending.front();
    // The list may have shrunk since the position was noted. The stale entry is dropped and the
    // chain stops here.
    if (index >= static_cast<unsigned>(m_wndList.GetCount())) {
        m_pending.erase(m_pending.begin());
        return false;
    }
    FileInfo_t* record = Record(static_cast<int>(index));
    // Taken off before the request, so an image that fails is not tried again by the running
    // chain.
    m_pending.erase(m_pending.begin());
    if (!record) return false;
    m_nThumbState = 1;
    if (m_nSource == 1) {
        m_http.GetThumbnail(*record, &CMultiReviewWnd::_cameraThumbCBR, this);
    } else {
        const Size size{kThumbWidth, kThumbHeight};
        // If the thread refuses the request, the state goes back to 0. Left at 1, it would make
        // Refresh and DeleteSelected put themselves off for an answer that was not requested.
        if (!m_thumbThread.RequestThumbnail(record->path.value_or(""), static_cast<int>(index), &size, &CMultiReviewWnd::_thumbCBR, this))
            m_nThumbState = 0;
    }
    return true;
}

void CMultiReviewWnd::OnLocalThumb() {
    LocalThumb_t result;
    {
        // The result is moved out under the lock and handled after it is released, because
        // NextThumbnail, called below, locks the same mutex.
        std::lock_guard lock(m_inbox.mutex);
        m_bThumbInFlight = 0;
        if (m_inbox.localThumbs.empty()) return;
        result = std::move(m_inbox.localThumbs.front());
        m_inbox.localThumbs.pop_front();
    }
    // A reread was asked for meanwhile, so this image belongs to a list about to be rebuilt and is
    // dropped. The state must be 0 first, or Refresh would return at once.
    if (m_nThumbState == 2) {
        m_nThumbState = 0;
        Refresh();
        return;
    }
    if (result.record) {
        // The list takes the image whether or not it keeps it.
        if (m_wndList.SetThumbnail(result.record->index, result.image.release())) m_wndList.Invalidate(false);
    }
    // Picks up the delete that DeleteSelected put off. Flag and state are cleared first, otherwise
    // it would put itself off again. The waiting positions are read anew if files were removed.
    if (m_bDeleteAfterThumb) {
        m_bDeleteAfterThumb = 0;
        m_nThumbState = 0;
        if (DeleteSelected()) NextThumbnail(true);
    } else if (IsWindowVisible()) {
        NextThumbnail(false);
    } else {
        m_nThumbState = 0;
    }
}

// The camera's chain runs by list position and does not use m_pending. A position without a record
// ends it.
void CMultiReviewWnd::RequestCameraThumb(int index) {
    FileInfo_t* record = Record(index);
    if (!record) {
        m_nThumbState = 0;
        return;
    }
    m_nThumbState = 1;
    m_http.GetThumbnail(*record, &CMultiReviewWnd::_cameraThumbCBR, this);
}

void CMultiReviewWnd::OnCameraThumb() {
    CameraThumb_t result;
    {
        std::lock_guard lock(m_inbox.mutex);
        m_bThumbInFlight = 0;
        if (m_inbox.cameraThumbs.empty()) return;
        result = std::move(m_inbox.cameraThumbs.front());
        m_inbox.cameraThumbs.pop_front();
    }
    // Dropped by count, whatever the answer holds. The state is left alone, since by now it may
    // describe a request for the new list.
    if (m_nCameraThumbsToDrop > 0) {
        --m_nCameraThumbsToDrop;  // asked for a list the pane has left
        return;
    }
    if (m_nThumbState == 2) {
        m_nThumbState = 0;
        Refresh();
        return;
    }
    const int n = result.index;
    if (m_wndList.SetThumbnail(n, result.image.release())) m_wndList.Invalidate(false);
    // Goes on to the next position while the pane is visible: with 3 items, the answer for 1 asks
    // for 2, and the answer for 2 ends the chain.
    if (n + 1 < m_wndList.GetCount() && IsWindowVisible())
        RequestCameraThumb(n + 1);
    else
        m_nThumbState = 0;
}

void CMultiReviewWnd::OnFileList() {
    FileList_t list;
    {
        std::lock_guard lock(m_inbox.mutex);
        if (m_inbox.fileLists.empty()) return;
        list = std::move(m_inbox.fileLists.front());
        m_inbox.fileLists.pop_front();
    }
    // Dropped answers count as arrived too, so this comes before the test below.
    if (m_nListsOutstanding > 0) --m_nListsOutstanding;
    if (m_nListsToDrop > 0) {
        --m_nListsToDrop;  // given up on: the pane has moved on
        return;
    }
    if (m_nSource != 1) return;
    CloseBusy();
    m_cbAspect.EnableWindow(true);
    if (list.count <= 0 || !list.files) return;
    for (int i = 0; i < list.count; ++i) {
        // The list needs a record that outlives the answer, which goes away when this method
        // returns. Unlike AddLocal, the camera's own dcfIndex is kept, because deleting on the
        // camera is done by that number.
        auto record = std::make_unique<FileInfo_t>(list.files[static_cast<size_t>(i)]);
        const int index = m_wndList.AddCameraFile(record->path.value_or(""), record.get());
        if (index >= 0) m_records.push_back(std::move(record));
    }
    m_wndList.Refresh();
    if (m_wndList.GetCount() > 0) RequestCameraThumb(0);
}

void CMultiReviewWnd::AddFile(const std::string& path) {
    if (path.empty()) return;
    // A job may write anywhere: only a file of the folder the list shows belongs in it. That is
    // the folder listed last, not the settings' one: the stitch page's dialogs change the setting
    // without the list being read again.
    if (m_nSource != 0 || !playback::ListedFolderHolds(m_strListedFolder, path)) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        LogPrint(1, "CMultiReviewWnd::AddFile", __LINE__, "not a file:%s\n", path.c_str());
        return;
    }
    // A file written again under the same path is taken out and added anew, so its old image does
    // not stay.
    const int existing = m_wndList.FindPath(path);
    if (existing >= 0) {
        FileInfo_t* old = Record(existing);
        m_wndList.RemoveAt(existing);
        std::erase_if(m_records, [old](const auto& record) { return record.get() == old; });
    }
    AddLocal(path);
    const int index = m_wndList.FindPath(path);
    if (index < 0) return;
    m_wndList.Refresh();
    // If a thumbnail is under way, the running chain reaches this entry by itself. If idle,
    // NextThumbnail(true) reads the waiting positions anew and starts. A hidden pane drops them; a
    // later refresh can collect them from the list.
    m_pending.push_back(static_cast<unsigned>(index));
    if (IsWindowVisible()) {
        if (m_nThumbState == 0) NextThumbnail(true);
    } else {
        m_pending.clear();
    }
}

// Returns the position the file had, or -1 if it was not listed. Without a path the whole source
// is read again, also with -1.
int CMultiReviewWnd::RemoveFile(const std::optional<std::string>& path) {
    if (!path) {
        Refresh();
        return -1;
    }
    const int index = m_wndList.FindPath(*path);
    if (index < 0) return -1;
    FileInfo_t* old = Record(index);
    m_wndList.RemoveAt(index);
    std::erase_if(m_records, [old](const auto& record) { return record.get() == old; });
    // Items after the removed one moved up: their records follow.
    for (int i = index; i < m_wndList.GetCount(); ++i)
        if (FileInfo_t* record = Record(i); record && m_nSource == 0) record->dcfIndex = record->index = i;
    m_wndList.Relayout(false);
    m_wndList.Invalidate(false);
    return index;
}

// Wraps at both ends: of 5 items, forward from 4 gives 5 and so 0, back from 0 gives -1 and so 4.
// The caller's index changes only when a neighbour is returned.
std::optional<std::string> CMultiReviewWnd::GetNeighbour(int* index, bool forward) {
    const int count = m_wndList.GetCount();
    if (!index || count <= 0) return std::nullopt;
    int next = forward ? *index + 1 : *index - 1;
    if (next >= count) next = 0;
    if (next < 0) next = count - 1;
    FileInfo_t* record = Record(next);
    if (!record) return std::nullopt;
    *index = next;
    return record->name.value_or(record->path.value_or(""));
}

bool CMultiReviewWnd::SyncCamera() {
    m_http.Sync();
    return !m_pending.empty() || m_nThumbState != 0;
}

void CMultiReviewWnd::SetSource(int source) {
    InvalidateRect(kDiskLabel, false);
    InvalidateRect(kDvLabel, false);
    const int width = GetClientRect().Width();
    if (source == 1) {
        // Outstanding answers minus those to be dropped are the ones still wanted. With 2
        // outstanding and 2 to drop nothing useful is coming, so an empty list is read again; with
        // 2 and 1 it is left to arrive.
        if (m_nSource == 1) {
            // The camera button again after a list that failed or was empty reads it again; a
            // list being read is left to come.
            if (m_wndList.GetCount() == 0 && m_nListsOutstanding <= m_nListsToDrop) Refresh();
            return;
        }
        // Set before Refresh, which chooses between camera and disk by this field.
        m_nSource = 1;
        FillFormatCombo(CameraProduct() == 1 ? 6 : 7);
        // The format combo was just refilled, so a filter chosen from its former entries must not
        // carry over to the new list.
        m_wndList.SetTypeFilter(0);
        Refresh();
        PlaceButtons(width);
        m_btnShare.ShowWindow(false);
        m_btnDownload.ShowWindow(true);
    } else if (m_nSource == 1) {
        // The camera's answers still on their way are not waited for: the disk is listed now.
        AbandonCameraList();
        m_nSource = 0;
        FillFormatCombo(7);
        m_wndList.SetTypeFilter(0);
        Refresh();
        PlaceButtons(width);
        m_btnShare.ShowWindow(true);
        m_btnDownload.ShowWindow(false);
    } else if (m_bDiskClicked) {
        // The folder dialog opens when the disk button was clicked while the disk is already
        // shown; other calls with this source do nothing more. The flag is cleared before the
        // dialog runs, so it cannot trigger a second one.
        m_bDiskClicked = 0;
        ChooseFolder();
    }
}

void CMultiReviewWnd::ChooseFolder() {
    std::string chosen = runFolderDialog(InputPath(false));
    if (chosen.empty()) return;
    if (chosen.back() != '/') chosen += '/';
    bool kept = false;
    {
        // The inner block ends this profile object before Refresh, which opens another one through
        // InputPath.
        platform::Profile profile;
        kept = profile.SetString(kSettingsKey, "InputPath", chosen);
    }
    // Settings that cannot be written (a read-only or full folder) do not undo the user's choice:
    // the folder is listed for this run, and the user learns that the next run will not know it.
    if (kept) {
        // The setting now holds the choice. An older folder left here would still win over it in
        // InputPath.
        m_strChosenFolder.reset();
    } else {
        m_strChosenFolder = chosen;
    }
    Refresh();
    if (!kept) showWarning(FolderNotKeptWarning(chosen));
}

WarningParam_t CMultiReviewWnd::FolderNotKeptWarning(const std::string& folder) {
    WarningParam_t warning;
    warning.icon = 545;
    warning.caption = resources::LoadResString(1225);  // "Error"
    warning.message = resources::LoadResString(kFolderNotKeptText, DisplayText(folder));
    warning.size_kind = 0;  // a path needs the wider face
    warning.button_count = 1;
    warning.buttons[0] = resources::LoadResString(1062);  // "OK"
    return warning;
}

std::string CMultiReviewWnd::runFolderDialog(const std::string& startFolder) {
    platform::ui::FileDialogOptions options;
    options.title = resources::LoadResString(1905);  // "Select Folder Path"
    options.folder = startFolder;
    return platform::ui::ShowFolderDialog(this, options);
}
