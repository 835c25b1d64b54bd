/*
 * Serves the administrator's alert-mail page. assign chooses one of three paths from the request
 * method and the posted action button. The form path reads the stored settings through a
 * MailSetting built on the system service and fills the template values and the selected and
 * checked markers. The update path reads and checks the posted fields, enciphers a new password,
 * and then writes each setting under its mail-section key. The test path sends a fixed test alert
 * with the stored settings. Both action paths end in assignNotice. A failed check leaves by
 * Norvane::Exception before any value is written.
 */
#include "web/page/AdminAlertMail.h"

#include "foundation/AlertMail.h"
#include "foundation/Cipher.h"
#include "foundation/Constants.h"
#include "foundation/Exception.h"
#include "foundation/Logger.h"
#include "foundation/StringUtil.h"
#include "foundation/service/ServiceManager.h"
#include "foundation/service/SystemService.h"
#include "web/Messages.h"
#include "web/Request.h"

namespace {

const char kFormTemplate[] = "loomway_aam.tpl";
const char kNoticeTemplate[] = "loomway_notice.tpl";
const char kBackPage[] = "aam";
const char kCipherKeySetting[] = "SMTP_PASSWORD_CIPHER_KEY";
const char kSelected[] = "selected";
const char kChecked[] = "checked";

// Looked up on each call, so every method works on the one system service that the ServiceManager
// instance holds.
Norvane::Service::SystemService& systemService() { return Norvane::Service::ServiceManager::instance().systemService; }

// The system-table key of a mail setting: the mail section constant, a dot, then the setting key
// passed in.
std::string mailCode(const char* key) { return std::string(Norvane::Const::SECTION_MAIL) + "." + key; }

}  // namespace

namespace Norvane {
namespace CGI {
namespace Page {

namespace AdminAlertMailText {
// Each LOOMWAY_SJIS_TEXT line defines the accessor of that name that the header declares. Some of
// them, such as the control-byte texts, are used only inside this file.
LOOMWAY_SJIS_TEXT(userMissing, "認証タイプが NONE でない場合、ユーザーを入力してください。")
LOOMWAY_SJIS_TEXT(hostMissing, "ホストを入力してください。")
LOOMWAY_SJIS_TEXT(authMissing, "認証タイプを選択してください。")
LOOMWAY_SJIS_TEXT(fromMissing, "送信元メールアドレスを入力してください。")
LOOMWAY_SJIS_TEXT(toMissing, "送信先メールアドレスを入力してください。")
LOOMWAY_SJIS_TEXT(fromLineBreak, "送信元メールアドレスに改行を含めることはできません。")
LOOMWAY_SJIS_TEXT(toLineBreak, "送信先メールアドレスに改行を含めることはできません。")
LOOMWAY_SJIS_TEXT(hostControl, "ホストに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(portControl, "ポートに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(authControl, "認証タイプに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(userControl, "ユーザーに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(tlsControl, "STARTTLS の設定に改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(enableControl, "アラートメールの設定に改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(fromControl, "送信元メールアドレスに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(toControl, "送信先メールアドレスに改行やタブなどの制御文字を含めることはできません。")
LOOMWAY_SJIS_TEXT(updateDone, "更新が完了しました。")
LOOMWAY_SJIS_TEXT(testSent, "アラートメールをテスト送信しました。")
LOOMWAY_SJIS_TEXT(testDisabled, "アラートメールが「送信しない」に設定されているため、テストメールは送信されませんでした。")
LOOMWAY_SJIS_TEXT(testFailed, "アラートメールのテスト送信に失敗しました。ログファイルを参照して詳細を確認してください。")
LOOMWAY_SJIS_TEXT(testSubject, "[テスト] Palomine の同期処理で問題が発生しています")
LOOMWAY_SJIS_TEXT(testBody,
                  "以下のユーザーの同期処理で問題が発生しています。"
                  "\r\nログファイルを参照して詳細を確認してください。"
                  "\r\n"
                  "\r\n対象ユーザー: [-1] テスト送信")
}  // namespace AdminAlertMailText

namespace Text = AdminAlertMailText;

// Only sets the flag; the administrator check itself is done by PageController.
AdminAlertMail::AdminAlertMail() { _adminOnly = true; }

AdminAlertMail::~AdminAlertMail() {}

void AdminAlertMail::assign(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminAlertMail::assign()");
    // Only a POST can carry an action. A GET, or any other method, falls through to the form.
    if (_request->method() == "POST") {
        // A button counts as posted only when its value is non-empty, so a button sent with an
        // empty value is treated as absent.
        if (!_request->postParam("action_send").empty()) {
            sendTestMail(contents);
            return;
        }
        if (!_request->postParam("action_update").empty()) {
            updateSettings(contents);
            return;
        }
    }
    // A POST with neither action also ends here and shows the stored settings, unchanged.
    assignForm(contents);
}

void AdminAlertMail::assignForm(boost::shared_ptr<PageContents> contents) {
    contents->setTemplateFile(kFormTemplate);
    Logger::debug(formatString("output template: %s", std::string(kFormTemplate)));
    // smtp below is a reference obtained from setting, which stays alive until the method returns.
    const MailSetting setting(&systemService());
    const SmtpSetting& smtp = setting.getSmtpSetting();
    contents->setValue("CGI_NAME", getCgiName());
    contents->setValue("SMTP_HOST", setting.getSmtpHost());
    contents->setValue("SMTP_PORT", intToString(smtp.getPort()));
    contents->setValue("SMTP_AUTH", setting.getSmtpAuthName());
    contents->setValue("SMTP_USERNAME", setting.getSmtpUsername());
    contents->setValue("ALERT_FROM", setting.getAlertFrom());
    contents->setValue("ALERT_TO", setting.getAlertTo());
    // Exactly one auth marker is set. Any method not listed here selects the NONE option.
    switch (smtp.getAuthMethod()) {
        case SmtpSetting::AUTH_CRAM_MD5: contents->setValue("SMTP_AUTH_CRAM_MD5_SELECTED", kSelected); break;
        case SmtpSetting::AUTH_CRAM_SHA1: contents->setValue("SMTP_AUTH_CRAM_SHA1_SELECTED", kSelected); break;
        case SmtpSetting::AUTH_LOGIN: contents->setValue("SMTP_AUTH_LOGIN_SELECTED", kSelected); break;
        case SmtpSetting::AUTH_PLAIN: contents->setValue("SMTP_AUTH_PLAIN_SELECTED", kSelected); break;
        default: contents->setValue("SMTP_AUTH_NONE_SELECTED", kSelected); break;
    }
    // Each radio pair gets one checked marker and a TRUE or FALSE value. These are the same
    // strings that updateSettings compares alertEnable against.
    if (smtp.isTls()) {
        contents->setValue("SMTP_USE_TLS", "TRUE");
        contents->setValue("SMTP_USE_TLS_CHECKED", kChecked);
    } else {
        contents->setValue("SMTP_USE_TLS", "FALSE");
        contents->setValue("SMTP_NOT_USE_TLS_CHECKED", kChecked);
    }
    if (setting.isAlertEnabled()) {
        contents->setValue("ALERT_ENABLE", "TRUE");
        contents->setValue("ALERT_ENABLE_CHECKED", kChecked);
    } else {
        contents->setValue("ALERT_ENABLE", "FALSE");
        contents->setValue("ALERT_DISABLE_CHECKED", kChecked);
    }
    // No password: the stored one never leaves the settings store through this page.
}

void AdminAlertMail::updateSettings(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminAlertMail::updateSettings()");
    // The free-text fields are trimmed. auth, useTls and alertEnable come from fixed choices and
    // are compared exactly, so they stay as posted.
    const std::string host = trim(_request->postParam("smtp_host"));
    const std::string port = trim(_request->postParam("smtp_port"));
    const std::string auth = _request->postParam("smtp_auth");
    const std::string username = trim(_request->postParam("smtp_username"));
    const std::string password = trim(_request->postParam("smtp_password"));
    const std::string useTls = _request->postParam("smtp_use_tls");
    const std::string alertEnable = _request->postParam("alert_enable");
    const std::string alertFrom = trim(_request->postParam("alert_from"));
    const std::string alertTo = trim(_request->postParam("alert_to"));

    // Checked even when alerts are off. An empty auth is not "NONE", so an empty auth together
    // with an empty user fails here with userMissing before authMissing is reached.
    if (auth != "NONE" && username.empty()) throw Norvane::Exception(Text::userMissing());
    // Only the exact text "TRUE" makes host, auth and both addresses mandatory. Any other value
    // lets them stay empty.
    if (alertEnable == "TRUE") {
        if (host.empty()) throw Norvane::Exception(Text::hostMissing());
        if (auth.empty()) throw Norvane::Exception(Text::authMissing());
        if (alertFrom.empty()) throw Norvane::Exception(Text::fromMissing());
        if (alertTo.empty()) throw Norvane::Exception(Text::toMissing());
    }
    // A line break inside an address would start a mail header or an SMTP command of its own
    // (the alert mail refuses such an address again when it sends).
    if (alertFrom.find_first_of("\r\n") != std::string::npos) throw Norvane::Exception(Text::fromLineBreak());
    if (alertTo.find_first_of("\r\n") != std::string::npos) throw Norvane::Exception(Text::toLineBreak());
    // Every value is stored as one line and shown again in the form or read by the mail
    // client: a control byte (a zero byte would also cut the value on the way) is refused,
    // in the order of the stored settings. The password may hold anything but a zero byte.
    refuseControlBytes(host, Text::hostControl());
    // Only control bytes are checked. The port is stored as posted text, so its digits are not
    // examined here.
    refuseControlBytes(port, Text::portControl());
    refuseControlBytes(auth, Text::authControl());
    refuseControlBytes(username, Text::userControl());
    // The password gets a looser check than the other fields, and its refusal text comes from the
    // shared Message texts.
    refuseZeroByte(password, Message::passwordHoldsNul());
    refuseControlBytes(useTls, Text::tlsControl());
    refuseControlBytes(alertEnable, Text::enableControl());
    refuseControlBytes(alertFrom, Text::fromControl());
    refuseControlBytes(alertTo, Text::toControl());
    // Enciphered before anything is stored, so a missing key or a password that would not
    // read back refuses the whole update.
    std::string storedPassword;
    // An empty password, including one of blanks only since it was trimmed above, skips
    // enciphering. The stored password is then left as it is.
    if (!password.empty()) {
        // The key is read from the SETTINGS section of the ini values on every update. Per the
        // comment above, a failure here throws before any setValue runs.
        storedPassword =
            encryptStringVerified(systemService().getIniValue("SETTINGS", kCipherKeySetting), password, true);
    }

    // The settings are written in form order. The password key is written only when a new password
    // was posted.
    Norvane::Service::SystemService& service = systemService();
    service.setValue(mailCode(Norvane::Const::KEY_SMTP_HOST), host);
    service.setValue(mailCode(Norvane::Const::KEY_SMTP_PORT), port);
    service.setValue(mailCode(Norvane::Const::KEY_SMTP_AUTH), auth);
    service.setValue(mailCode(Norvane::Const::KEY_SMTP_USERNAME), username);
    if (!password.empty()) service.setValue(mailCode(Norvane::Const::KEY_SMTP_PASSWORD), storedPassword);
    service.setValue(mailCode(Norvane::Const::KEY_SMTP_TLS), useTls);
    service.setValue(mailCode(Norvane::Const::KEY_ALERT_ENABLE), alertEnable);
    service.setValue(mailCode(Norvane::Const::KEY_ALERT_FROM), alertFrom);
    service.setValue(mailCode(Norvane::Const::KEY_ALERT_TO), alertTo);

    // true shows the button back to the form. The test notice passes false.
    assignNotice(contents, Text::updateDone(), true);
}

void AdminAlertMail::sendTestMail(boost::shared_ptr<PageContents> contents) {
    Logger::trace("AdminAlertMail::sendTestMail()");
    // Uses the stored settings, not the posted fields, so unsaved edits in the form do not affect
    // the test.
    const MailSetting setting(&systemService());
    const AlertMailResult result =
        sendAlertMail(Text::testSubject(), Text::testBody(), setting, setting.getAlertTo());
    std::string message;
    // Every result other than SENT and DISABLED is reported as a failure.
    switch (result) {
        case AlertMailResult::SENT: message = Text::testSent(); break;
        case AlertMailResult::DISABLED: message = Text::testDisabled(); break;
        default: message = Text::testFailed(); break;
    }
    assignNotice(contents, message, false);
}

void AdminAlertMail::assignNotice(boost::shared_ptr<PageContents> contents, const std::string& message,
                                  bool backButton) {
    contents->setTitle(Message::pageTitle());
    contents->setTemplateFile(kNoticeTemplate);
    Logger::debug(formatString("output template: %s", std::string(kNoticeTemplate)));
    if (backButton) contents->showSection("BUTTON_SECTION");
    // "aam" leads back to this page's form.
    contents->setValue("BACK_PAGE", kBackPage);
    contents->setValue("MESSAGE", message);
}

}  // namespace Page
}  // namespace CGI
}  // namespace Norvane
