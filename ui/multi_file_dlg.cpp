/*
 * Runs the file chooser and packs its answer into one character buffer, from which the path list
 * is read back later. DoModal clears the buffer, makes the chosen paths absolute, derives their
 * common folder and the field text, lets OnFileNameChange grow the buffer and then writes the
 * zero-separated layout. GetPathNames works from that buffer alone, so it yields nothing before a
 * successful DoModal.
 */
#include "ui/multi_file_dlg.h"

#include <algorithm>
#include <filesystem>

#include "common/base/debug_log.h"

namespace {

namespace fs = std::filesystem;

// The deepest folder that holds every path (at least the root).
fs::path CommonFolder(const std::vector<fs::path>& paths) {
    // Needs at least one path; DoModal returns before the call when there is none.
    fs::path common = paths.front().parent_path();
    for (const fs::path& path : paths) {
        const fs::path folder = path.parent_path();
        fs::path shared;
        auto a = common.begin();
        auto b = folder.begin();
        // Compares whole path components, not characters: /a/b/x and /a/bc/y share /a, not /a/b.
        for (; a != common.end() && b != folder.end() && *a == *b; ++a, ++b) shared /= *a;
        common = shared;
    }
    return common.empty() ? fs::path("/") : common;
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
    // The root already ends in a slash, so "/" and "x" give "/x".
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

}  // namespace

CMultiFileDlg::CMultiFileDlg(const std::string& filter, platform::ui::Window* parent, size_t initial_capacity)
    : m_pParent(parent), m_chooser(platform::ui::ShowOpenFileDialog), m_buffer(std::max<size_t>(initial_capacity, 2), '\0') {
    m_options.filter = filter;
    m_options.multiple = true;
}

size_t CMultiFileDlg::NeededCapacity(std::string_view folder, std::string_view file_name_text) {
    // For folder /a and names x and y the field is 7 characters, so 2 + 1 + 7 + 2 = 12, while the
    // packed form takes 8.
    return folder.size() + 1 + file_name_text.size() + 2;
}

void CMultiFileDlg::OnFileNameChange(std::string_view folder, std::string_view file_name_text) {
    const size_t needed = NeededCapacity(folder, file_name_text);
    if (m_buffer.size() >= needed) return;
    // This wipes the old contents, so it has to run before DoModal packs the selection.
    m_buffer.assign(needed, '\0');
}

intptr_t CMultiFileDlg::DoModal() {
    // Clearing first keeps a cancelled run from leaving the previous choice for GetPathNames.
    std::fill(m_buffer.begin(), m_buffer.end(), '\0');
    const std::vector<std::string> chosen = m_chooser ? m_chooser(m_pParent, m_options) : std::vector<std::string>{};
    std::vector<fs::path> paths;
    for (const std::string& path : chosen)
        if (!path.empty()) paths.push_back(fs::absolute(fs::path(path)).lexically_normal());
    if (paths.empty()) return IDCANCEL;

    // What the dialog shows at the end: the folder and the file-name field.
    const std::string folder = CommonFolder(paths).string();
    std::vector<std::string> names;
    std::string field;
    for (const fs::path& path : paths) {
        // A name can hold subfolders when the files lie apart: /a/b/x under /a becomes b/x.
        names.push_back(path.lexically_relative(folder).string());
        if (paths.size() == 1) field = names.back();
        else field += (field.empty() ? "\"" : " \"") + names.back() + "\"";
    }
    OnFileNameChange(folder, field);

    std::string packed;
    if (paths.size() == 1) {
        packed = paths.front().string();
        packed.push_back('\0');
    } else {
        packed = folder;
        packed.push_back('\0');
        for (const std::string& name : names) {
            packed += name;
            packed.push_back('\0');
        }
    }
    packed.push_back('\0');
    // OnFileNameChange is virtual, so an override may not have grown the buffer; this keeps the
    // copy within bounds.
    if (packed.size() > m_buffer.size()) {
        LogPrint(1, "CMultiFileDlg::DoModal", __LINE__, "buffer too small: %zu < %zu\n", m_buffer.size(), packed.size());
        return IDCANCEL;
    }
    std::copy(packed.begin(), packed.end(), m_buffer.begin());
    return IDOK;
}

std::vector<std::string> CMultiFileDlg::GetPathNames() const {
    // Reads zero-terminated strings up to the empty one, never past the buffer's end.
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos < m_buffer.size() && m_buffer[pos] != '\0') {
        size_t end = pos;
        while (end < m_buffer.size() && m_buffer[end] != '\0') ++end;
        parts.emplace_back(m_buffer.data() + pos, end - pos);
        pos = end + 1;
    }
    // A lone string is already a complete path; only with two or more is the first one the folder.
    if (parts.size() <= 1) return parts;
    std::vector<std::string> paths;
    for (size_t i = 1; i < parts.size(); ++i) paths.push_back(JoinFolder(parts.front(), parts[i]));
    return paths;
}
