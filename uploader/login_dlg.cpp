/*
 * Supplies what is particular to the uploader in the sign-in wait dialog: texts, Cancel button and
 * drawing, through overrides of the base class. FailureReason turns the outcome held by m_signIn
 * into one sentence and takes two of them from GetTexts, so that dialog and failure box use the
 * same words.
 */
#include "uploader/login_dlg.h"

#include "ui/uploader_text.h"

CSignInWaitDlg::Texts CLoginDlg::GetTexts() const {
    Texts texts;
    texts.waiting =
        "Sign in to YouTube in your web browser and allow access. This window closes by itself when you are done.";
    texts.noBrowser = "No web browser could be opened. Signing in needs a desktop web browser.";
    texts.failed = "Signing in could not be started.";
    texts.pages.done = {"Signed in", "You can close this tab and return to CORV YouTube uploader.",
                        "Sign out of YouTube in this browser", {}};
    texts.pages.denied = {"Not signed in", "Access was not allowed. You can close this tab.", {}, {}};
    return texts;
}

std::string CLoginDlg::FailureReason() const {
    using Outcome = CBrowserSignIn::Outcome;
    const std::string error = m_signIn.Error();
    switch (m_signIn.GetOutcome()) {
    case Outcome::kDenied:
        // The error word is added only if there is one: "access_denied" makes the sentence end in
        // "web browser (access_denied).".
        return "Access to YouTube was not allowed in the web browser" + (error.empty() ? std::string() : " (" + error + ")") + ".";
    case Outcome::kTimedOut:
        return "Signing in timed out: no answer came back from the web browser.";
    case Outcome::kNoBrowser:
        return GetTexts().noBrowser;
    case Outcome::kFailed:
        return GetTexts().failed;
    // Outcomes that are no failure to explain give an empty string.
    default:
        return std::string();
    }
}

bool CLoginDlg::CreateCancelButton() {
    return m_btnCancel.Create({"Cancel", 133, 132, 132}, WS_CHILD | WS_VISIBLE, kCancelRect, this, IDCANCEL);
}

void CLoginDlg::DrawTexts(CDC& dc, const std::string& body) {
    DrawUploaderText(dc, "CORV YouTube uploader", kCaptionRect, DT_CENTER | DT_VCENTER, 5);
    DrawUploaderText(dc, body, kTextRect, DT_LEFT | DT_TOP, 0);
}
