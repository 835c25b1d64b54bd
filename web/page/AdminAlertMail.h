#pragma once
// Page "aam" (administrators only): the alert-mail settings.
//
// One request does one of these (all answers are HTML, made while the page is built):
//   GET, or POST without an action   the form with the stored settings
//   POST action_send (non-empty)     a test alert mail with the stored settings; the notice
//   POST action_update (non-empty)   checks and stores the posted settings; the notice
// action_send wins when both are posted.
//
// Settings are stored in the system table under "MAIL.<KEY>" and read back through
// MailSetting, so the form shows what the alert mail will use. The stored SMTP password never
// goes into the page: the field is always empty, and an empty (or blank) field keeps the
// stored password. A posted password is stored enciphered with SMTP_PASSWORD_CIPHER_KEY.
//
// The notice after a test mail says what happened: sent, not sent because alerts are off, or
// failed (the reason is in the log).
#include <boost/shared_ptr.hpp>
#include <string>

#include "web/PageController.h"

namespace Norvane {
namespace CGI {
namespace Page {

// The Shift-JIS texts of the alert-mail page.
namespace AdminAlertMailText {
const std::string& userMissing();       // "認証タイプが NONE でない場合、ユーザーを入力してください。"
const std::string& hostMissing();       // "ホストを入力してください。"
const std::string& authMissing();       // "認証タイプを選択してください。"
const std::string& fromMissing();       // "送信元メールアドレスを入力してください。"
const std::string& toMissing();         // "送信先メールアドレスを入力してください。"
const std::string& updateDone();        // "更新が完了しました。"
const std::string& testSent();          // "アラートメールをテスト送信しました。"
const std::string& testDisabled();      // alerts are switched off: nothing was sent
const std::string& testFailed();        // sending failed: see the log
const std::string& testSubject();       // "[テスト] Palomine の同期処理で問題が発生しています"
const std::string& testBody();          // the four lines of the test mail
}  // namespace AdminAlertMailText

class AdminAlertMail : public PageController {
public:
    AdminAlertMail();
    ~AdminAlertMail() override;

    void assign(boost::shared_ptr<PageContents> contents) override;

    // Sends the test mail with the stored settings and fills the notice.
    void sendTestMail(boost::shared_ptr<PageContents> contents);
    // Checks and stores the posted settings and fills the notice. Throws Norvane::Exception
    // with the message of the first failed check; nothing is stored then.
    void updateSettings(boost::shared_ptr<PageContents> contents);

private:
    void assignForm(boost::shared_ptr<PageContents> contents);
    void assignNotice(boost::shared_ptr<PageContents> contents, const std::string& message, bool backButton);
};

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
