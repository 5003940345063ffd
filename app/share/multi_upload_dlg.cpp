/*
 * Gives the base upload dialog the size and control positions of this variant; all behaviour is
 * inherited.
 */
#include "app/share/multi_upload_dlg.h"

namespace {

constexpr CUploadDlgBase::Layout_t kLayout{{CMultiUploadDlg::kWidth, CMultiUploadDlg::kHeight}, 52, 92, 127, {299, 174, 400, 203}};

}  // namespace

CMultiUploadDlg::CMultiUploadDlg(platform::ui::Window* parent) : CUploadDlgBase(parent, kLayout) {}
