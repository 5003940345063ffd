#include "platform/ui/file_dialog.h"

#include <QFileDialog>

#include "platform/ui/qt_bridge.h"
#include "platform/ui/text_shown.h"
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

QString StartPath(const FileDialogOptions& options) {
    if (options.file_name.empty()) return QString::fromStdString(options.folder);
    if (options.folder.empty()) return QString::fromStdString(options.file_name);
    return QString::fromStdString(options.folder + "/" + options.file_name);
}

}  // namespace

std::vector<std::string> ShowOpenFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    std::vector<std::string> paths;
    const QString title = QString::fromStdString(options.title);
    const QString filter = QString::fromStdString(options.filter);
    if (options.multiple) {
        for (const QString& path : QFileDialog::getOpenFileNames(ModalOwnerWidget(owner), title, StartPath(options), filter))
            paths.push_back(FromQString(path));
    } else {
        const QString path = QFileDialog::getOpenFileName(ModalOwnerWidget(owner), title, StartPath(options), filter);
        if (!path.isEmpty()) paths.push_back(FromQString(path));
    }
    return paths;
}

std::string ShowSaveFileDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    return FromQString(QFileDialog::getSaveFileName(ModalOwnerWidget(owner), QString::fromStdString(options.title), StartPath(options),
                                                    QString::fromStdString(options.filter)));
}

std::string ShowFolderDialog(Window* owner, const FileDialogOptions& options) {
    ReportTexts(options);
    return FromQString(QFileDialog::getExistingDirectory(ModalOwnerWidget(owner), QString::fromStdString(options.title),
                                                         QString::fromStdString(options.folder)));
}

}  // namespace platform::ui
