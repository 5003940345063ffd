#pragma once
// The multi-selection Open dialog. Its file-name buffer holds the choice as the classic dialog
// leaves it: one path followed by two terminating zeros, or the folder and then each name, each
// ended by a zero, with one more zero at the end. The buffer grows with the selection, so that
// a selection of any size comes back whole. UI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/file_dialog.h"
#include "ui/ui_types.h"

class CMultiFileDlg {
public:
    // The system's chooser by default; tests put a scripted one in its place.
    using Chooser = std::function<std::vector<std::string>(platform::ui::Window* owner, const platform::ui::FileDialogOptions&)>;

    static constexpr size_t kDefaultCapacity = 260;

    // filter as "Movies (*.mp4 *.mov)", several separated by ";;"; initial_capacity in characters.
    CMultiFileDlg(const std::string& filter, platform::ui::Window* parent, size_t initial_capacity = kDefaultCapacity);
    virtual ~CMultiFileDlg() = default;

    void SetTitle(const std::string& title) { m_options.title = title; }
    void SetInitialFolder(const std::string& folder) { m_options.folder = folder; }
    void SetChooser(Chooser chooser) { m_chooser = std::move(chooser); }

    // Runs the chooser modally; IDOK with at least one file chosen, IDCANCEL otherwise.
    intptr_t DoModal();
    // The chosen files as absolute paths, in the order chosen; empty after a cancel.
    std::vector<std::string> GetPathNames() const;

    // Called whenever the selection changes, with the current folder and the text of the
    // file-name field (one name, or several names each in double quotes, separated by blanks).
    // Grows the buffer to what that selection needs; a smaller selection keeps the larger buffer.
    virtual void OnFileNameChange(std::string_view folder, std::string_view file_name_text);

    size_t GetBufferCapacity() const { return m_buffer.size(); }
    const std::vector<char>& GetBuffer() const { return m_buffer; }

    // The characters a selection needs in the buffer: the folder, a separator, the field's text
    // and two terminating zeros (enough for one whole path as well as for the folder-and-names
    // layout, whose names are shorter than the quoted field text).
    static size_t NeededCapacity(std::string_view folder, std::string_view file_name_text);

protected:
    platform::ui::Window* m_pParent;
    platform::ui::FileDialogOptions m_options;
    Chooser m_chooser;
    std::vector<char> m_buffer;
};
