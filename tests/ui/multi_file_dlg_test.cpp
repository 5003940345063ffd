/*
 * Runs the multiple-selection file dialog with a scripted chooser in place of a real one. DoModal
 * passes its options to the chooser and turns the returned paths into IDOK with path names, or
 * into IDCANCEL when there are none. The tests follow those paths through the dialog's character
 * buffer: how it is laid out, when it grows, and that nothing of an earlier run is left in it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/ui/ui_test_environment.h"
#include "ui/multi_file_dlg.h"

using platform::ui::FileDialogOptions;
using platform::ui::Window;
using Paths = std::vector<std::string>;

namespace {

// A chooser that hands back a scripted selection and remembers how it was asked.
struct ScriptedChooser {
    // With an empty selection the chooser acts like a user who cancels.
    ScriptedChooser() = default;
    explicit ScriptedChooser(Paths chosen) : selection(std::move(chosen)) {}
    Paths selection;
    FileDialogOptions asked;
    Window* owner = nullptr;
    int runs = 0;
    CMultiFileDlg::Chooser Get() {
        // The lambda holds a pointer to this object, which must therefore stay in place for as
        // long as the dialog may run. The selection is read at each call, so a test can change it
        // between runs.
        return [this](Window* o, const FileDialogOptions& options) {
            owner = o;
            asked = options;
            ++runs;
            return selection;
        };
    }
};

// Adds whole components until the length is reached, so the result may be somewhat longer than
// asked. Each is named after the length so far: "/media/card" has 11 characters and gets
// "/DCIM_11", which makes 19, then "/DCIM_19".
std::string LongFolder(size_t length) {
    std::string folder = "/media/card";
    while (folder.size() < length) folder += "/DCIM_" + std::to_string(folder.size());
    return folder;
}

}  // namespace

TEST(CMultiFileDlgTest, SingleAndMultipleSelectionsComeBackWhole) {
    const std::string folder = LongFolder(300);
    struct Case {
        const char* what;
        Paths selection;
    };
    // The path at the limit has 1 + (capacity - 4) + 2 = capacity - 1 characters: it would fit
    // with one terminator, but not with two.
    const Case cases[] = {
        {"one short path", {"/home/user/Videos/a.mp4"}},
        {"one path longer than the initial buffer", {folder + "/" + std::string(120, 'v') + ".mp4"}},
        {"one path exactly at the initial buffer", {"/" + std::string(CMultiFileDlg::kDefaultCapacity - 4, 'p') + ".m"}},
        {"many names in one folder", {folder + "/R0010001.MP4", folder + "/R0010002.MP4", folder + "/" + std::string(200, 'x') + ".jpg"}},
        {"names with blanks and quotes", {"/tmp/my clip \"1\".mp4", "/tmp/b.mp4"}},
        {"files in the root folder", {"/a.mp4", "/b.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedChooser chooser(c.selection);
        CMultiFileDlg dialog("Movies (*.mp4)", nullptr);
        dialog.SetChooser(chooser.Get());
        ASSERT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathNames(), c.selection);
        // The buffer may have grown for a long selection, but is never below its initial size.
        EXPECT_GE(dialog.GetBufferCapacity(), CMultiFileDlg::kDefaultCapacity);
    }
}

TEST(CMultiFileDlgTest, BufferHoldsOneWholePathWithBothTerminators) {
    // The field text alone plus one would be two characters short of a single path.
    const std::string path = LongFolder(400) + "/clip.mp4";
    ScriptedChooser chooser(Paths{path});
    CMultiFileDlg dialog("", nullptr);
    dialog.SetChooser(chooser.Get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    const std::vector<char>& buffer = dialog.GetBuffer();
    // One terminator ends the path and a second one ends the list.
    ASSERT_GE(buffer.size(), path.size() + 2);
    EXPECT_EQ(std::string(buffer.data(), path.size()), path);
    EXPECT_EQ(buffer[path.size()], '\0');
    EXPECT_EQ(buffer[path.size() + 1], '\0');
}

TEST(CMultiFileDlgTest, BufferGrowsWithTheSelectionAndNeverShrinks) {
    CMultiFileDlg dialog("", nullptr, 64);
    EXPECT_EQ(dialog.GetBufferCapacity(), 64u);
    const std::string folder(40, 'f');

    dialog.OnFileNameChange(folder, "a.mp4");  // 40 + 1 + 5 + 2 = 48 fits
    EXPECT_EQ(dialog.GetBufferCapacity(), 64u);
    // 40 for the folder, 1 for the separator, 21 for the name and 2 terminators.
    dialog.OnFileNameChange(folder, std::string(21, 'n'));  // exactly 64
    EXPECT_EQ(dialog.GetBufferCapacity(), 64u);
    dialog.OnFileNameChange(folder, std::string(22, 'n'));
    // One character more grows the buffer to just what is needed, with no reserve.
    EXPECT_EQ(dialog.GetBufferCapacity(), 65u);
    // Two quoted names of 102 characters and the blank between them make 205, so 40 + 1 + 205 + 2
    // = 248 are needed.
    const std::string many = "\"" + std::string(100, 'a') + "\" \"" + std::string(100, 'b') + "\"";
    dialog.OnFileNameChange(folder, many);
    EXPECT_EQ(dialog.GetBufferCapacity(), CMultiFileDlg::NeededCapacity(folder, many));
    EXPECT_EQ(dialog.GetBufferCapacity(), 40u + 1 + many.size() + 2);
    dialog.OnFileNameChange(folder, "a.mp4");  // a smaller selection keeps the larger buffer
    EXPECT_EQ(dialog.GetBufferCapacity(), 40u + 1 + many.size() + 2);
}

TEST(CMultiFileDlgTest, CancelGivesNothingAndAsksForAMultiSelection) {
    ScriptedChooser chooser;
    // Never created as a window; only its address is compared.
    Window owner;
    CMultiFileDlg dialog("Pictures (*.jpg)", &owner);
    dialog.SetTitle("Add files");
    dialog.SetInitialFolder("/home/user/Pictures");
    dialog.SetChooser(chooser.Get());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.GetPathNames().empty());
    EXPECT_EQ(chooser.runs, 1);
    EXPECT_EQ(chooser.owner, &owner);
    EXPECT_TRUE(chooser.asked.multiple);
    EXPECT_EQ(chooser.asked.filter, "Pictures (*.jpg)");
    EXPECT_EQ(chooser.asked.title, "Add files");
    EXPECT_EQ(chooser.asked.folder, "/home/user/Pictures");

    // A run after a larger one leaves none of the earlier names behind.
    chooser.selection = {"/v/" + std::string(300, 'a') + ".mp4", "/v/b.mp4", "/v/c.mp4"};
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathNames().size(), 3u);
    chooser.selection = {"/v/b.mp4"};
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.GetPathNames(), (Paths{"/v/b.mp4"}));
    // A cancel after a successful run must clear the names too.
    chooser.selection = {};
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_TRUE(dialog.GetPathNames().empty());
}

TEST(CMultiFileDlgTest, PathsFromSeveralFoldersAndRelativePathsStayWhole) {
    // Empty entries are skipped; a relative path is taken from the current folder.
    ScriptedChooser chooser(Paths{"/data/a/one.mp4", "/data/b/deeper/two.mp4", "", "/other/three.mp4", "four.mp4"});
    CMultiFileDlg dialog("", nullptr);
    dialog.SetChooser(chooser.Get());
    ASSERT_EQ(dialog.DoModal(), IDOK);
    // The expected path is built from the text alone, so no such file has to exist.
    const std::string fourth = (std::filesystem::current_path() / "four.mp4").lexically_normal().string();
    // Five entries give four paths, in the order they were chosen. With different folders they
    // cannot be stored as one folder and a list of names.
    EXPECT_EQ(dialog.GetPathNames(), (Paths{"/data/a/one.mp4", "/data/b/deeper/two.mp4", "/other/three.mp4", fourth}));
}
