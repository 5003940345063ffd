// The toolkit's save dialog under the user's keys, typed at whichever window has the keyboard: a
// refused name (the file a job reads) is refused inside the dialog before any question whether to
// replace it, another existing file still brings that question, and a name without an extension
// gets the default one. A request to end the program ends the dialog and its questions at once
// and chooses nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/ui/file_dialog.h"
#include "platform/ui/modal_loops.h"
#include "tests/platform/ui/save_dialog_driver.h"
#include "tests/platform/ui/ui_test_environment.h"

TEST(SaveFileDialog, TheRefusedFileIsRefusedInsideTheDialogBeforeAnyQuestionToReplaceIt) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/save_dialog_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/a.mp4") << "the movie being trimmed";
    std::ofstream(folder + "/b.mp4") << "another movie";
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.filter = "MP4 (*.mp4)";
    options.default_extension = "mp4";
    options.refuse = [&](const std::string& path) { return path == folder + "/a.mp4"; };
    options.refusal_caption = "Error";
    options.refusal_text = "You can't overwrite the source file.";

    struct Case {
        const char* typed;
        const char* box;  // the start of the box's text; empty: no box
        std::string chosen;
    };
    const Case cases[] = {
        {"a.mp4", "You can't overwrite the source file.", ""},
        {"a", "You can't overwrite the source file.", ""},   // the source once its extension is added
        {"b.mp4", "b.mp4 already exists.", ""},              // the toolkit still asks for another file
        {"c", "", folder + "/c.mp4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string chosen = "not returned";
        const orvika_test::SaveDialogOutcome outcome =
            orvika_test::TypeIntoSaveDialog(c.typed, [&] { chosen = platform::ui::ShowSaveFileDialog(nullptr, options); });
        EXPECT_EQ(outcome.box_text.substr(0, std::string(c.box).size()), c.box);
        if (*c.box) EXPECT_TRUE(outcome.chooser_stayed) << "the dialog stays open for another name";
        if (std::string(c.box) == options.refusal_text) {
            EXPECT_EQ(outcome.box_caption, "Error");
            EXPECT_TRUE(outcome.keyboard_back) << "the name field takes the next name";
        }
        EXPECT_EQ(chosen, c.chosen);
    }
    std::ifstream source(folder + "/a.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(source), {}), "the movie being trimmed");
    std::filesystem::remove_all(folder);
}

// The program asked to end (SIGTERM) while the toolkit asks whether to replace a file: the
// question ends with the dialog, as its Cancel would, without waiting for the user, and nothing
// is chosen: neither a file the user confirms just after the request nor a name entered after it.
TEST(SaveFileDialog, AnEndRequestEndsTheQuestionToReplaceAFileAndChoosesNothing) {
    const std::string folder = std::filesystem::temp_directory_path().string() + "/save_dialog_end_" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/b.mp4") << "another movie";
    platform::ui::FileDialogOptions options;
    options.folder = folder;
    options.filter = "MP4 (*.mp4)";
    options.default_extension = "mp4";

    struct Case {
        const char* what;
        std::function<void(QMessageBox&)> at_question;
    };
    const Case cases[] = {
        {"the question left open", [](QMessageBox&) { platform::ui::EndModalLoops(); }},
        {"replacing confirmed just after the request",
         [](QMessageBox& question) {
             QPointer<QMessageBox> box(&question);
             platform::ui::EndModalLoops();
             if (box && box->isVisible()) box->button(QMessageBox::Yes)->click();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string chosen = "not returned";
        const orvika_test::SaveDialogOutcome outcome = orvika_test::TypeIntoSaveDialog(
            "b.mp4", [&] { chosen = platform::ui::ShowSaveFileDialog(nullptr, options); }, c.at_question);
        EXPECT_EQ(outcome.box_text.substr(0, 21), "b.mp4 already exists.");
        EXPECT_EQ(chosen, "");
        EXPECT_EQ(platform::ui::ModalLoopDepth(), 0);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }

    // A name entered once the request came (Enter still queued behind it).
    std::string chosen = "not returned";
    QTimer enter;
    QObject::connect(&enter, &QTimer::timeout, [&] {
        auto* chooser = orvika_test::FocusedModal<QFileDialog>();
        if (!chooser) return;
        enter.stop();
        chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("c.mp4"));
        platform::ui::EndModalLoops();
        QMetaObject::invokeMethod(chooser, "accept", Qt::DirectConnection);
    });
    enter.start(20);
    chosen = platform::ui::ShowSaveFileDialog(nullptr, options);
    EXPECT_EQ(chosen, "");
    EXPECT_EQ(platform::ui::ModalLoopDepth(), 0);
    std::ifstream kept(folder + "/b.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "another movie");
    std::filesystem::remove_all(folder);
}
