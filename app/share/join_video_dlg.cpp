/*
 * Runs the dialog that collects source files in a chosen order for one of two jobs: joining mp4
 * videos or making a video from jpg pictures. Files picked or dropped go as one request to a
 * worker thread, whose answer is posted back to the window; only then do they become rows, and the
 * whole list is checked again. m_rows owns the records and the list control points at them, so
 * both change together in insertRow, takeRow and ClearItems. The check decides whether OK is
 * enabled, and OK leaves the output path and the usable sources in members before the dialog ends.
 */
#include "app/share/join_video_dlg.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "app/share/merge_file_check.h"
#include "app/share/merge_warning.h"
#include "common/base/debug_log.h"
#include "common/base/path_util.h"
#include "common/base/qiv_exception.h"
#include "platform/profile/profile.h"
#include "platform/ui/drop_files.h"
#include "resources/string_table.h"
#include "ui/file_filter.h"
#include "ui/multi_file_dlg.h"
#include "ui/png_resource.h"
#include "ui/ui_draw.h"
#include "ui/ui_text.h"

namespace {

constexpr const char* kSettingsKey = "Software\\Corvane\\OrvikaPCTool\\Settings";

constexpr COLORREF kBackground = RGB(0x18, 0x18, 0x18);
constexpr COLORREF kPanel = RGB(0x3C, 0x3C, 0x3C);
constexpr COLORREF kBox = RGB(0x28, 0x28, 0x28);
constexpr COLORREF kSeparator = RGB(0x78, 0x78, 0x78);
constexpr COLORREF kWhite = RGB(0xFF, 0xFF, 0xFF);

constexpr Rect kListRect{20, 98, 500, 329};
constexpr Rect kListCaptionBox{20, 63, 500, 93};
constexpr Rect kOutputCaptionBox{20, 384, 500, 414};
constexpr Rect kSeparatorRect{15, 379, 505, 381};


// PNG identifiers of the tabs' images: normal, selected, hover.
constexpr uint32_t kJoinTabPng[3] = {322, 323, 324};
constexpr uint32_t kCreateTabPng[3] = {319, 320, 321};

// Text without a slash is returned whole; "/v/a.mp4" gives "a.mp4".
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
    // The lambda takes an unsigned char because tolower is undefined for the negative values a
    // plain char may have for non-ASCII bytes.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The output names one of the sources: the same text ignoring case, or the same file by another
// spelling (links, "." and ".." parts).
bool IsSameFile(const std::string& source, const std::string& output) {
    if (Lower(source) == Lower(output)) return true;
    std::error_code error;
    // An output that does not exist yet gives false or an error here, and both count as a
    // different file.
    return std::filesystem::equivalent(source, output, error) && !error;
}

bool Exists(const std::string& path) {
    std::error_code error;
    // The status is that of a link itself, so a link whose target is gone still counts as a taken
    // name. A status that cannot be read counts as absent.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

}  // namespace

CJoinVideoDlg::CJoinVideoDlg(platform::ui::Window* parent) : CBaseDlg(parent) {
    m_pThread = std::make_unique<CGetImgInfoThread>();
    m_pThread->Start(nullptr);
}

CJoinVideoDlg::~CJoinVideoDlg() {
    m_pThread.reset();  // stops the worker before what its callback touches goes
    // Done here and not left to the base: during this destructor WM_DESTROY still reaches this
    // class's WindowProc, so OnDestroy runs while the members exist.
    if (IsWindow()) DestroyWindow();
}

CBmpButton* CJoinVideoDlg::GetButton(int id) {
    switch (id) {
    case IDCANCEL: return &m_btnClose;
    case IDOK: return &m_btnOk;
    case IDC_MOVE_UP: return &m_btnMoveUp;
    case IDC_MOVE_DOWN: return &m_btnMoveDown;
    case IDC_ADD: return &m_btnAdd;
    case IDC_REMOVE: return &m_btnRemove;
    case IDC_CLEAR: return &m_btnClear;
    case IDC_BROWSE: return &m_btnBrowse;
    default: return nullptr;
    }
}

// Gives null for a row out of range. The record stays owned by m_rows and is gone once its row is
// removed.
const CJoinVideoDlg::FileItem_t* CJoinVideoDlg::GetItem(int row) const {
    return row >= 0 && row < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(row)].get() : nullptr;
}

std::string CJoinVideoDlg::GetInputPath() const {
    platform::Profile profile;
    // Without a stored value the folder is empty, and MakeOutputName then gives an empty name too.
    return profile.GetString(kSettingsKey, "InputPath").value_or("");
}

bool CJoinVideoDlg::OnInitDialog() {
    CBaseDlg::OnInitDialog();
    // From here on the worker's callback has a window to post its answers to.
    m_postTarget = GetSafeHwnd();
    SetWindowSize({kWidth, kHeight});
    SetWindowText(resources::LoadResString(1005));

    struct ButtonRow {
        CBmpButton* button;
        int id;
        uint32_t caption;
        int normal, hover, third;
        Rect rect;
    };
    const ButtonRow rows[] = {
        {&m_btnClose, IDCANCEL, 0, 450, 451, 451, {464, 10, 510, 28}},
        {&m_btnMoveUp, IDC_MOVE_UP, 0, 247, 248, 248, {20, 339, 48, 367}},
        {&m_btnMoveDown, IDC_MOVE_DOWN, 0, 237, 238, 238, {53, 339, 81, 367}},
        {&m_btnAdd, IDC_ADD, 1226, 269, 270, 270, {90, 339, 191, 368}},
        {&m_btnRemove, IDC_REMOVE, 1227, 269, 270, 270, {195, 339, 296, 368}},
        {&m_btnClear, IDC_CLEAR, 1228, 269, 270, 270, {300, 339, 401, 368}},
        {&m_btnBrowse, IDC_BROWSE, 1251, 269, 270, 270, {289, 422, 390, 451}},
        {&m_btnOk, IDOK, 1062, 269, 270, 270, {400, 422, 501, 451}},
    };
    // A button that cannot be created is only logged and the dialog opens without it, which is why
    // enableOk and enableAdd ask for the window first.
    for (const ButtonRow& row : rows) {
        const std::string caption = row.caption != 0 ? resources::LoadResString(row.caption) : std::string();
        if (!row.button->Create({caption.c_str(), row.normal, row.hover, row.third}, WS_CHILD | WS_VISIBLE, row.rect, this, row.id))
            LogPrint(1, QIV_HERE, "button %d not created\n", row.id);
        row.button->SetTextColors(kWhite, kWhite, kWhite);
    }

    m_output.Create(Rect{30, 426, 280, 447}, this, IDC_OUTPUT);

    m_list.Create(WS_VISIBLE, kListRect, this, IDC_FILE_LIST);
    // The list is 480 wide: 160 for the file name and the remaining 320 for the status, so the
    // columns fill it exactly.
    const int firstWidth = kListRect.Width() / 3;
    m_list.InsertColumn(0, resources::LoadResString(1249), firstWidth);
    m_list.InsertColumn(1, resources::LoadResString(1225), kListRect.Width() - firstWidth);

    fillDefaultOutput();
    enableOk(false);
    // OnPaint uses m_tabState as the index into these images, so the order of the identifiers must
    // match the values of the tab states.
    for (int state = 0; state < 3; ++state) {
        LoadPngResource(kJoinTabPng[state], m_imgJoinTab[state], true);
        LoadPngResource(kCreateTabPng[state], m_imgCreateTab[state], true);
    }
    return true;
}

// ---- rows ----

void CJoinVideoDlg::insertRow(int index, std::unique_ptr<FileItem_t> item, const std::string& status_text) {
    // An index equal to the number of rows appends.
    index = std::clamp(index, 0, static_cast<int>(m_rows.size()));
    m_list.InsertItem(index, FileNameOf(item->path));
    m_list.SetItemText(index, 1, status_text);
    // The control keeps a bare pointer, which checkRows reads back. It stays valid while m_rows
    // grows or shifts, because the record itself lives on the heap and only its unique_ptr moves.
    m_list.SetItemData(index, item.get());
    m_rows.insert(m_rows.begin() + index, std::move(item));
}

// Removes the row from the control and from m_rows but hands the record over alive, so that a move
// can insert the same object again. The index must be that of an existing row; it is not checked
// here.
std::unique_ptr<CJoinVideoDlg::FileItem_t> CJoinVideoDlg::takeRow(int index, std::string* status_text) {
    // Read before the deletion, since the status text is kept in the control and not in the
    // record.
    if (status_text) *status_text = m_list.GetItemText(index, 1);
    m_list.DeleteItem(index);
    std::unique_ptr<FileItem_t> item = std::move(m_rows[static_cast<size_t>(index)]);
    m_rows.erase(m_rows.begin() + index);
    return item;
}

void CJoinVideoDlg::AddItem(const std::string& path) {
    auto item = std::make_unique<FileItem_t>();
    item->path = path;
    // The status column stays empty until CheckFiles runs; a caller adding rows has to call it
    // afterwards.
    item->setStatus(kMergeUnexamined);
    insertRow(static_cast<int>(m_rows.size()), std::move(item), std::string());
}

void CJoinVideoDlg::ClearItems() {
    // The control goes first, as its item data points at the records freed next.
    m_list.DeleteAllItems();
    m_rows.clear();
}

std::vector<int> CJoinVideoDlg::GetSelectedItems() {
    std::vector<int> selected = m_list.GetSelectedItems();
    // Ascending order is what the move and remove commands rely on when they walk the rows from
    // one end.
    std::sort(selected.begin(), selected.end());
    return selected;
}

void CJoinVideoDlg::reselect(const std::vector<const FileItem_t*>& selected) {
    for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
        // Compared by the record's address, because row numbers taken before a move no longer fit.
        // Rows not in the list are deselected.
        const bool on = std::find(selected.begin(), selected.end(), m_rows[static_cast<size_t>(row)].get()) != selected.end();
        m_list.SetItemSelected(row, on);
    }
    m_list.SetFocus();
}

// ---- the check ----

void CJoinVideoDlg::CheckFiles() {
    if (m_isJoinMode)
        checkJVFiles();
    else
        checkCVFiles();
}

void CJoinVideoDlg::checkJVFiles() { checkRows(true); }

void CJoinVideoDlg::checkCVFiles() { checkRows(false); }

// Gathers the information of all rows in row order, has it judged as a whole and writes the
// verdicts back by the same index. A row without a record or without cached information throws
// before any status is changed; the exception is logged and OK is disabled.
void CJoinVideoDlg::checkRows(bool joinMode) {
    if (m_rows.empty()) {
        enableOk(false);
        return;
    }
    try {
        std::vector<const qivutil::ImageInfo_t*> infos;
        infos.reserve(m_rows.size());
        for (int row = 0; row < static_cast<int>(m_rows.size()); ++row) {
            const auto* item = static_cast<const FileItem_t*>(m_list.GetItemData(row));
            if (item == nullptr) throw SetException(QIV_HERE, row);
            auto entry = m_infoCache.find(item->path);
            if (entry == m_infoCache.end()) throw SetException(QIV_HERE, row);
            // Points into the cache instead of copying, so the cache must not lose entries until
            // CheckMergeFiles has returned.
            infos.push_back(&entry->second);
        }
        const MergeCheckResult_t result = CheckMergeFiles(joinMode, infos);
        for (size_t row = 0; row < m_rows.size(); ++row) {
            m_rows[row]->setStatus(result.status[row]);
            const uint32_t text = MergeStatusTextId(joinMode, result.status[row]);
            // Text 0 stands for no remark; the empty string then wipes the remark of an earlier
            // check.
            m_list.SetItemText(static_cast<int>(row), 1, text != 0 ? resources::LoadResString(text) : std::string());
        }
        m_list.Invalidate(false);
        enableOk(result.okEnabled);
    } catch (const CQivException& e) {
        LogException(e);
        enableOk(false);
    }
}

// ---- adding ----

void CJoinVideoDlg::showBusy() {
    // One busy window serves overlapping requests; it is hidden again once m_requestModes is
    // empty.
    if (m_pProcessing) return;
    m_pProcessing = std::make_unique<CProcessing>();
    // A window that could not be shown is dropped, so that the next call tries again.
    if (!m_pProcessing->Show(GetWindowRect(), this)) m_pProcessing.reset();
}

void CJoinVideoDlg::hideBusy() {
    if (!m_pProcessing) return;
    if (m_pProcessing->IsWindow()) m_pProcessing->DestroyWindow();
    m_pProcessing.reset();
}

void CJoinVideoDlg::warnTooManyFiles() { showWarning(MergeWarning(1225, 1289)); }

// Sends the paths to the worker as one request. Picked files are taken as they are; dropped ones
// must have the mode's extension and a fitting length. The pending count and the mode queue change
// only after the worker has taken the request.
void CJoinVideoDlg::requestInfo(const std::vector<std::string>& paths, bool drop) {
    const std::string wanted = m_isJoinMode ? "mp4" : "jpg";
    auto collected = std::make_unique<std::vector<std::string>>();
    // Rows still on their way count against the limit as well.
    int count = static_cast<int>(m_rows.size()) + m_pendingPaths;
    for (const std::string& path : paths) {
        if (drop) {
            const size_t dot = path.rfind('.');
            // Unsuitable dropped files are passed over silently and do not count against the
            // limit: in join mode "a.MP4" is taken, "a.jpg" and a name without a dot are not.
            if (!PathFitsMaxPath(path) || dot == std::string::npos || Lower(path.substr(dot + 1)) != wanted) continue;
            showBusy();
        }
        // Files collected before the limit are still sent. With three places left and five
        // suitable paths, three are collected, the fourth brings the warning and the fifth is not
        // looked at.
        if (count + 1 > kMaxFiles) {
            warnTooManyFiles();
            break;
        }
        collected->push_back(path);
        ++count;
    }
    if (count >= kMaxFiles) enableAdd(false);

    if (collected->empty()) {
        // Nothing to send, but the busy window stays while an earlier request is still unanswered.
        if (m_requestModes.empty()) hideBusy();
        return;
    }
    const int n = static_cast<int>(collected->size());
    auto request = std::make_unique<GetImgInfoRequest_t>();
    request->paths = std::move(collected);
    request->callback = &CJoinVideoDlg::_getImgInfoCBR;
    request->context = this;
    // Passes get() and not release(): if the worker refuses the message, the unique_ptr still owns
    // the request and frees it.
    if (!m_pThread->PostMsg(CGetImgInfoThread::WM_GETIMGINFO_REQUEST, reinterpret_cast<uintptr_t>(request.get()))) {
        LogPrint(1, QIV_HERE, "the worker took no request\n");
        if (m_requestModes.empty()) hideBusy();
        return;
    }
    request.release();  // the worker's now
    // The answer arrives as a message to this same thread, so it cannot be handled before both of
    // these are updated.
    m_pendingPaths += n;
    // The mode is remembered for each request, since the user may switch tabs before the answer
    // comes. OnGetImgInfoDone takes the modes off the front in the order of the requests.
    m_requestModes.push_back(m_isJoinMode);
}

void CJoinVideoDlg::OnAdd() {
    const std::vector<std::string> paths = chooseSourceFiles(FileFilterFor(m_isJoinMode ? "mp4" : "jpg"));
    if (paths.empty()) return;
    showBusy();
    requestInfo(paths, false);
}

void CJoinVideoDlg::OnDropFiles(uintptr_t drop) {
    const auto handle = static_cast<platform::ui::HDROP>(drop);
    std::vector<std::string> paths;
    const uint32_t count = platform::ui::DragQueryFileCount(handle);
    for (uint32_t i = 0; i < count; ++i) paths.push_back(platform::ui::DragQueryFile(handle, i));
    // Releases the drop handle, so the names are copied out first.
    platform::ui::DragFinish(handle);
    requestInfo(paths, true);
}

// Runs on the worker thread and owns the answer: it deletes it when there is no window to post to,
// and otherwise registers it in m_posted and sends its address to the dialog.
void CJoinVideoDlg::_getImgInfoCBR(GetImgInfoAnswer* answer, int count, void* context) {
    auto* dialog = static_cast<CJoinVideoDlg*>(context);
    const auto deleter = [](void* object) { delete static_cast<GetImgInfoAnswer*>(object); };
    const platform::ui::WindowHandle target = dialog != nullptr ? dialog->m_postTarget.load() : 0;
    if (target == 0) {
        delete answer;
        return;
    }
    // Registered before posting, because the UI thread may handle the message at once and
    // OnGetImgInfoDone ignores an address it cannot take from m_posted.
    dialog->m_posted.Add(answer, deleter);
    if (!platform::ui::PostMessage(target, WM_GETIMGINFO_DONE, reinterpret_cast<WPARAM>(answer), count))
        dialog->m_posted.Free(answer);
}

void CJoinVideoDlg::OnGetImgInfoDone(WPARAM wParam, LPARAM lParam) {
    auto* raw = reinterpret_cast<GetImgInfoAnswer*>(wParam);
    // Only an answer still registered by the callback is accepted, and taking it makes this method
    // its owner.
    if (raw == nullptr || !m_posted.Take(raw)) return;
    std::unique_ptr<GetImgInfoAnswer> answer(raw);
    // The smaller of the two counts keeps the loop below inside the answer.
    const int count = std::min(static_cast<int>(lParam), static_cast<int>(answer->size()));

    int mode = m_isJoinMode;
    if (!m_requestModes.empty()) {
        mode = m_requestModes.front();
        m_requestModes.pop_front();
    }
    // Lowered by the whole answer, even when its files are not added, because they are no longer
    // on their way.
    m_pendingPaths = std::max(0, m_pendingPaths - count);
    // Files asked for in the other mode (the mode changed meanwhile) are not added.
    if (mode == m_isJoinMode) {
        for (int i = 0; i < count; ++i) {
            GetImgInfoResult_t& element = (*answer)[static_cast<size_t>(i)];
            // Cached before the row is checked, as checkRows treats a missing entry as an error.
            // Rows with the same path share one entry, and the latest reading replaces the earlier
            // one.
            m_infoCache[element.path] = element.info;
            AddItem(element.path);
        }
    }
    answer.reset();
    CheckFiles();
    if (m_requestModes.empty()) hideBusy();
}

// ---- list commands ----

void CJoinVideoDlg::OnMoveUp() {
    const std::vector<int> selected = GetSelectedItems();
    if (selected.empty()) {
        CheckFiles();
        return;
    }
    // Remembers the records and not the row numbers, which the moves change; reselect finds them
    // again.
    std::vector<const FileItem_t*> records;
    for (int index : selected) records.push_back(m_rows[static_cast<size_t>(index)].get());
    // Selected rows already at the top stay in their order; each other one moves above its neighbour.
    int stuck = 0;
    for (int index : selected) {
        // With rows A B C D and A, C, D selected, A is stuck at 0 and stuck becomes 1; C goes from
        // 2 to 1 and D from 3 to 2, giving A C D B. A move swaps two neighbours only, so the later
        // indexes in the list stay right.
        if (index == stuck) {
            ++stuck;
            continue;
        }
        std::string text;
        std::unique_ptr<FileItem_t> item = takeRow(index, &text);
        insertRow(index - 1, std::move(item), text);
    }
    reselect(records);
    CheckFiles();
}

void CJoinVideoDlg::OnMoveDown() {
    std::vector<int> selected = GetSelectedItems();
    if (selected.empty()) {
        CheckFiles();
        return;
    }
    std::vector<const FileItem_t*> records;
    for (int index : selected) records.push_back(m_rows[static_cast<size_t>(index)].get());
    int stuck = static_cast<int>(m_rows.size()) - 1;
    // Walks from the bottom up, so a block of selected rows moves without its rows swapping with
    // each other. With A B C D and A, B, D selected, D is stuck, B goes from 1 to 2 and A from 0
    // to 1, giving C A B D.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const int index = *it;
        if (index == stuck) {
            --stuck;
            continue;
        }
        std::string text;
        std::unique_ptr<FileItem_t> item = takeRow(index, &text);
        insertRow(index + 1, std::move(item), text);
    }
    reselect(records);
    CheckFiles();
}

void CJoinVideoDlg::OnRemove() {
    std::vector<int> selected = GetSelectedItems();
    // Highest row first, so the indexes still to come are not shifted. The returned record is not
    // kept, which frees it.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) takeRow(*it, nullptr);
    CheckFiles();
    // Files still with the worker take up places too, as in requestInfo.
    if (static_cast<int>(m_rows.size()) + m_pendingPaths < kMaxFiles) enableAdd(true);
}

void CJoinVideoDlg::OnClear() {
    ClearItems();
    // Removing single rows leaves their cache entries; the whole cache is emptied only here.
    m_infoCache.clear();
    enableOk(false);
    enableAdd(true);
}

// ---- output ----

std::string CJoinVideoDlg::MakeOutputName(const std::string& folder) {
    const std::string base = m_isJoinMode ? "JoinVideo" : "CreateVideo";
    std::string candidate = folder + base + ".mp4";
    // With JoinVideo.mp4 and JoinVideo(1).mp4 present, the result is JoinVideo(2).mp4.
    for (int n = 1; Exists(candidate); ++n) candidate = folder + base + "(" + std::to_string(n) + ").mp4";
    const size_t slash = candidate.rfind('/');
    return slash == std::string::npos ? std::string() : candidate.substr(slash + 1);
}

void CJoinVideoDlg::fillDefaultOutput() {
    const std::string folder = GetInputPath();
    m_output.SetText(folder + MakeOutputName(folder));
}

void CJoinVideoDlg::OnBrowse() {
    const std::string folder = GetInputPath();
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.file_name = MakeOutputName(folder);
    options.filter = FileFilterFor("mp4");
    std::string path = chooseOutputFile(options);
    if (path.empty()) return;
    const std::optional<PathParts> parts = SplitPathExt(path);
    // "/v/trip" becomes "/v/trip.mp4", while a name that has some other extension keeps it.
    if (parts && !parts->extension) path += ".mp4";  // the default extension
    m_output.SetText(path);
    m_output.SetCaretToEnd();
    m_output.SetFocus();
}

void CJoinVideoDlg::OnOK() {
    m_outputPath = m_output.GetText();
    if (m_outputPath.empty()) {
        showMessageBox(resources::LoadResString(1918));  // "Output filename is empty."
        return;
    }
    if (m_rows.empty()) {
        showMessageBox(resources::LoadResString(1919));  // "Source files aren't chosen."
        return;
    }
    // Enter reaches here with OK disabled too: a list the check refused is not merged.
    if (!m_btnOk.IsWindowEnabled()) return;
    // Filled anew each time, because an attempt refused further down may have left part of the
    // list.
    m_sourceFiles.clear();
    for (const auto& row : m_rows) {
        // Rows the check did not find usable are left out without a message.
        if (row->status() != kMergeUsable) continue;
        // Writing the output over one of its own sources would destroy that source, so the dialog
        // stays open for another name.
        if (IsSameFile(row->path, m_outputPath)) {
            showWarning(MergeWarning(1225, 1244));
            return;
        }
        m_sourceFiles.push_back(row->path);
    }
    EndDialog(IDOK);
}

void CJoinVideoDlg::OnCancel() { EndDialog(IDCANCEL); }

// ---- modes ----

void CJoinVideoDlg::setTabState(Tab tab, int state) {
    // Mouse moves call this constantly; an unchanged state must not cause a repaint.
    if (m_tabState[tab] == state) return;
    m_tabState[tab] = state;
    if (IsWindow()) InvalidateRect(tab == kJoinTab ? kJoinTabRect : kCreateTabRect, false);
}

void CJoinVideoDlg::setMode(int joinMode) {
    m_isJoinMode = joinMode;
    m_tabState[kJoinTab] = joinMode ? kTabSelected : kTabNormal;
    m_tabState[kCreateTab] = joinMode ? kTabNormal : kTabSelected;
    // The files listed are of the other mode's kind, so the rows and their information go.
    OnClear();
    InvalidateRect(kJoinTabRect, false);
    InvalidateRect(kCreateTabRect, false);
    // Its text differs between the modes.
    InvalidateRect(kListCaptionBox, false);
}

void CJoinVideoDlg::OnLButtonDown(uint32_t flags, Point point) {
    bool changed = false;
    if (kJoinTabRect.Contains(point) && !m_isJoinMode) {
        setMode(1);
        changed = true;
    } else if (kCreateTabRect.Contains(point) && m_isJoinMode) {
        setMode(0);
        changed = true;
    }
    // Only a real change of mode replaces the output path; a click on the selected tab leaves what
    // the user typed.
    if (changed) {
        fillDefaultOutput();
        m_output.SetCaretToEnd();
        m_output.SetFocus();
    }
    CBaseDlg::OnLButtonDown(flags, point);
}

void CJoinVideoDlg::OnMouseMove(uint32_t flags, Point point) {
    // Only the tab not selected can light up; the selected one keeps its image under the mouse.
    const Tab other = m_isJoinMode ? kCreateTab : kJoinTab;
    const Rect& rect = other == kJoinTab ? kJoinTabRect : kCreateTabRect;
    if (rect.Contains(point)) {
        setTabState(other, kTabHover);
    } else if (m_tabState[other] == kTabHover) {
        setTabState(other, kTabNormal);
    }
    CBaseDlg::OnMouseMove(flags, point);
}

void CJoinVideoDlg::enableOk(bool enable) {
    if (m_btnOk.IsWindow()) m_btnOk.EnableWindow(enable);
}

void CJoinVideoDlg::enableAdd(bool enable) {
    if (m_btnAdd.IsWindow()) m_btnAdd.EnableWindow(enable);
}

// ---- painting ----

void CJoinVideoDlg::OnPaint() {
    auto dc = BeginPaint();
    if (!dc) return;
    // Made at the first paint and kept for the later ones. If the bitmap cannot be made, nothing
    // is drawn and the next paint tries again.
    if (!m_memDC) {
        const Rect client = GetClientRect();
        if (!m_memBitmap.Create(std::max(1, client.Width()), std::max(1, client.Height()), 32)) return;
        m_memDC = std::make_unique<CDC>(m_memBitmap);
    }
    CDC& mem = *m_memDC;
    const Rect client{0, 0, m_memBitmap.Width(), m_memBitmap.Height()};
    // The whole picture is composed off screen each time, and only the area to repaint is copied
    // at the end, so no half-drawn state shows.
    mem.FillSolidRect(client, kBackground);
    mem.FillSolidRect(Rect{5, 30, client.right - 5, client.bottom - 5}, kPanel);

    mem.SetTextColor(kWhite);
    mem.SetBkColor(kBox);
    mem.SetBkMode(TRANSPARENT);
    const uint32_t boxFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    mem.FillRoundRect(kListCaptionBox, kBox, 10, 10);
    DrawUIText(mem, resources::LoadResString(m_isJoinMode ? 1224 : 1223),
               Rect{kListCaptionBox.left + 10, kListCaptionBox.top, kListCaptionBox.right, kListCaptionBox.bottom}, boxFormat, 0, 0);
    mem.FillRoundRect(kOutputCaptionBox, kBox, 10, 10);
    DrawUIText(mem, resources::LoadResString(1229),
               Rect{kOutputCaptionBox.left + 10, kOutputCaptionBox.top, kOutputCaptionBox.right, kOutputCaptionBox.bottom}, boxFormat, 0, 0);

    mem.SetBkColor(kBackground);
    DrawUIText(mem, resources::LoadResString(1005), Rect{0, 0, kWidth, 30}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 10, 0);

    DrawImage(mem, m_imgJoinTab[m_tabState[kJoinTab]], kJoinTabRect, true);
    DrawImage(mem, m_imgCreateTab[m_tabState[kCreateTab]], kCreateTabRect, true);
    const uint32_t tabFormat = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    DrawUIText(mem, resources::LoadResString(1221), kJoinTabRect, tabFormat, 0, 0);
    DrawUIText(mem, resources::LoadResString(1222), kCreateTabRect, tabFormat, 0, 0);

    mem.FillSolidRect(kSeparatorRect, kSeparator);

    const Rect dirty = PaintRect().Intersect(client);
    if (!dirty.IsEmpty()) dc->BitBlt(dirty.left, dirty.top, dirty.Width(), dirty.Height(), m_memBitmap, dirty.left, dirty.top);
}

void CJoinVideoDlg::OnDestroy() {
    // Cleared first: an answer the worker finishes from now on is deleted by the callback instead
    // of being posted to a window that is going away.
    m_postTarget = 0;
    ClearItems();
    hideBusy();
}

// ---- hooks ----

intptr_t CJoinVideoDlg::showWarning(const WarningParam_t& param) {
    CWarningDlg warning(param, this);
    return warning.DoModal();
}

void CJoinVideoDlg::showMessageBox(const std::string& text) {
    WarningParam_t param;
    param.icon = 545;
    param.caption = resources::LoadResString(1225);  // "Error"
    param.message = text;
    param.size_kind = 1;
    param.button_count = 1;
    param.buttons[0] = resources::LoadResString(1062);
    showWarning(param);
}

std::vector<std::string> CJoinVideoDlg::chooseSourceFiles(const std::string& filter) {
    CMultiFileDlg dialog(filter, this, kFileNameBufferChars);
    dialog.SetInitialFolder(GetInputPath());
    // Cancelling gives an empty list, on which OnAdd stops.
    if (dialog.DoModal() != IDOK) return {};
    return dialog.GetPathNames();
}

std::string CJoinVideoDlg::chooseOutputFile(const platform::ui::FileDialogOptions& options) {
    return platform::ui::ShowSaveFileDialog(this, options);
}

// ---- dispatch ----

LRESULT CJoinVideoDlg::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    // Worked out for every message, but meaningful only for the mouse messages that use it.
    const Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_DROPFILES:
        OnDropFiles(wParam);
        return 0;
    case WM_DESTROY:
        OnDestroy();
        // Goes on to the base class, which has to see the end of the window as well.
        break;
    case WM_GETIMGINFO_DONE:
        OnGetImgInfoDone(wParam, lParam);
        return 0;
    case WM_LBUTTONDOWN:
        OnLButtonDown(static_cast<uint32_t>(wParam), point);
        // The default handling is skipped if the window was destroyed while the click was handled.
        return IsWindow() ? DefWindowProc(message, wParam, lParam) : 0;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<uint32_t>(wParam), point);
        return IsWindow() ? DefWindowProc(message, wParam, lParam) : 0;
    case WM_COMMAND:
        // The low word holds the command's identifier; identifiers not listed here go on to the
        // base class.
        switch (LOWORD(wParam)) {
        case IDOK: OnOK(); return 0;
        case IDCANCEL: OnCancel(); return 0;
        case IDC_MOVE_UP: OnMoveUp(); return 0;
        case IDC_MOVE_DOWN: OnMoveDown(); return 0;
        case IDC_ADD: OnAdd(); return 0;
        case IDC_REMOVE: OnRemove(); return 0;
        case IDC_CLEAR: OnClear(); return 0;
        case IDC_BROWSE: OnBrowse(); return 0;
        default: break;
        }
        break;
    default:
        break;
    }
    return CBaseDlg::WindowProc(message, wParam, lParam);
}
