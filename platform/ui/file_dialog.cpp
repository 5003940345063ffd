#include "platform/ui/file_dialog.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFileIconProvider>
#include <vector>

#include "platform/ui/modal_loops.h"
#include "platform/ui/qt_bridge.h"
#include "platform/ui/text_shown.h"
#include "platform/ui/toolkit_language.h"
#include "platform/ui/window_impl.h"

namespace platform::ui {
namespace {

// The owner's widget for a toolkit dialog about to run its own modal loop; any mouse capture is
// released first, as a modal loop of ours does.
QWidget* ModalOwnerWidget(Window* owner) {
    Window::ReleaseCapture();
    return owner && owner->IsWindow() ? owner->impl()->widget : nullptr;
}

// The texts the dialog shows of ours.
void ReportTexts(const FileDialogOptions& options) {
    ReportShownText(options.title, TextPlace::FileDialog);
    ReportShownText(options.filter, TextPlace::FileDialog);
}

// Names a file by its extension in the toolkit's words ("MP4 file"), for a language the
// system's names of kinds of file do not speak.
class FileKindByExtension : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        if (!info.isFile()) return QFileIconProvider::type(info);
        const QString suffix = info.suffix();
        if (suffix.isEmpty()) return QCoreApplication::translate("QAbstractFileIconProvider", "File");
        return QCoreApplication::translate("QFileDialog", "%1 File").arg(suffix.toUpper());
    }
};

// Runs the dialog modally; the chosen paths, none when cancelled.
QStringList Run(QFileDialog& dialog) {
    // Made once and kept: the dialog's model may ask it until the dialog is gone.
    static auto* const kinds = new FileKindByExtension;
    if (!FileKindNamesInToolkitLanguage()) dialog.setIconProvider(kinds);
    // The program's end cannot wait for the user's answer: it cancels the chooser.
    const ModalLoopScope registered([&dialog] { dialog.reject(); });
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

QString StartPath(const FileDialogOptions& options) {
    if (options.file_name.empty()) return QString::fromStdString(options.folder);
    if (options.folder.empty()) return QString::fromStdString(options.file_name);
    return QString::fromStdString(options.folder + "/" + options.file_name);
}

}  // namespace

std::vector<std::string> ShowOpenFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    QFileDialog dialog(ModalOwnerWidget(owner), QString::fromStdString(options.title), StartPath(options),
                       QString::fromStdString(options.filter));
    dialog.setFileMode(options.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    std::vector<std::string> paths;
    for (const QString& path : Run(dialog)) paths.push_back(FromQString(path));
    return paths;
}

std::string ShowSaveFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    QFileDialog dialog(ModalOwnerWidget(owner), QString::fromStdString(options.title), StartPath(options),
                       QString::fromStdString(options.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    const QStringList chosen = Run(dialog);
    return chosen.isEmpty() ? std::string() : FromQString(chosen.front());
}

std::string ShowFolderDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    QFileDialog dialog(ModalOwnerWidget(owner), QString::fromStdString(options.title), QString::fromStdString(options.folder));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    const QStringList chosen = Run(dialog);
    return chosen.isEmpty() ? std::string() : FromQString(chosen.front());
}

}  // namespace platform::ui
