/*
 * Lays out the web program's install tree. It checks the options, reads every UTF-8 page template
 * from a directory and converts it to Shift-JIS with the program's MS932 mapping, then creates the
 * product directories with fixed modes, writes the templates and creates the settings file.
 * runCommand parses the command line into LayoutOptions and hands them to layOut, which relies on
 * validateOptions, convertTemplate, randomKeyText and buildSettingsText. Every template is read
 * and converted before anything is created, so a bad template stops the run before any directory
 * appears. Templates are replaced on every run through a temporary file and rename(). The settings
 * file is only created when missing, through a temporary file and link(), so the cipher keys
 * written into it the first time stay as they are.
 */
#include "deploy/Layout.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "foundation/Constants.h"
#include "foundation/StringUtil.h"

namespace fs = std::filesystem;

namespace Norvane {
namespace Deploy {

namespace {

// Key lengths as the product's installations use them (only the first 16 bytes are the key).
constexpr std::size_t PASSWORD_KEY_LENGTH = 20;
// The SMTP key is written with 32 characters and the OAuth key with 16; all three lengths are
// passed to randomKeyText when no key is given.
constexpr std::size_t SMTP_PASSWORD_KEY_LENGTH = 32;
constexpr std::size_t OAUTH_KEY_LENGTH = 16;
// Shortest OAuth key validateOptions accepts from --oauth-cipher-key, matching OAUTH_KEY_LENGTH.
constexpr std::size_t MIN_KEY_LENGTH = 16;

// These modes are applied exactly: makeDirectory and writeTemporary set them with chmod/fchmod
// after creating, so the umask cannot narrow them. bin and data get 0700, so only the owner can
// list the settings file and the data directories.
constexpr mode_t PUBLIC_DIR_MODE = 0755;
constexpr mode_t PRIVATE_DIR_MODE = 0700;
constexpr mode_t TEMPLATE_MODE = 0644;
// The settings file holds the cipher keys, so only its owner may read it.
constexpr mode_t SETTINGS_MODE = 0600;

std::string errnoText(int error) {
    return std::strerror(error);
}

// Printable ASCII without blanks: what may stand as a settings value written from an option.
bool isPlainToken(const std::string& text) {
    // The empty string fails here, which makes an empty --log-file invalid. Any byte outside
    // 0x21..0x7e, including every byte of a multi-byte UTF-8 character, also fails.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > 0x20 && c < 0x7f;
    });
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool isHttpAddress(const std::string& text) {
    for (const char* scheme : {"http://", "https://"}) {
        if (startsWith(text, scheme) && text.size() > std::strlen(scheme)) {
            return true;
        }
    }
    return false;
}

// Occurrences of `what`, overlapping ones included ("{{{" holds two "{{").
std::size_t countOf(const std::string& text, const std::string& what) {
    // Each search restarts one byte after the last hit, not after its end. For "{{{" and "{{",
    // hits at 0 and at 1 give 2.
    std::size_t count = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

std::string readWholeFile(const fs::path& path) {
    // Binary mode keeps the bytes as they are, so the later encoding round trip compares exactly
    // what is on disk.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw LayoutError("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    // bad() after the copy catches a read error partway through, which opening the stream alone
    // would not show.
    if (in.bad()) {
        throw LayoutError("cannot read " + path.string());
    }
    return text.str();
}

void writeAll(int fd, const std::string& text, const std::string& path) {
    const char* data = text.data();
    std::size_t left = text.size();
    // write() may store fewer bytes than asked, so the loop advances by what was written until
    // nothing is left. EINTR retries the same call.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw LayoutError("cannot write " + path + ": " + errnoText(errno));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    // fsync makes the contents durable before the caller renames or links the file into place.
    // Otherwise a crash could leave the final name pointing at an empty or partial file.
    if (::fsync(fd) != 0) {
        throw LayoutError("cannot write " + path + ": " + errnoText(errno));
    }
}

// Writes `text` to a new temporary file beside `path` with `mode`; answers its path.
std::string writeTemporary(const fs::path& path, const std::string& text, mode_t mode) {
    // The temporary name is the target's name with a leading dot and mkstemp's six-letter suffix,
    // in the same directory: dir/name becomes dir/.name.XXXXXX. The rename or link that follows
    // therefore stays on one file system.
    std::string pattern = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp fills in the X's, creates the file exclusively and opens it. fchmod then gives it
    // the requested mode whatever the umask is.
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw LayoutError("cannot create a file beside " + path.string() + ": " + errnoText(errno));
    }
    std::string temporary(name.data());
    // On any failure after creation the descriptor is closed and the half-written file is removed
    // before the error is rethrown, so no temporary files are left behind.
    try {
        if (::fchmod(fd, mode) != 0) {
            throw LayoutError("cannot set the mode of " + temporary + ": " + errnoText(errno));
        }
        writeAll(fd, text, temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    // close() can report a deferred write error, so its result is checked too. errno is saved
    // before unlink can overwrite it.
    if (::close(fd) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw LayoutError("cannot write " + temporary + ": " + errnoText(error));
    }
    return temporary;
}

// Replaces `path` with `text` in one step (readers never see a half-written file).
void replaceFile(const fs::path& path, const std::string& text, mode_t mode) {
    std::string temporary = writeTemporary(path, text, mode);
    // rename() swaps the new file in over an existing one in a single step. If it fails, the
    // temporary file is removed and the old file stays in place.
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        throw LayoutError("cannot write " + path.string() + ": " + errnoText(error));
    }
}

// Creates `path` with `text` unless it exists; answers false when it existed. The file appears
// complete or not at all, and an existing file is never touched (link() does not replace).
bool createFileOnce(const fs::path& path, const std::string& text, mode_t mode) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link at `path` also counts as existing
    // and is left alone.
    if (::lstat(path.c_str(), &st) == 0) {
        return false;
    }
    std::string temporary = writeTemporary(path, text, mode);
    // link() fails with EEXIST if something appeared at `path` after the lstat check, so a
    // concurrent run still cannot overwrite it. errno is kept before unlink, which may change it.
    int rc = ::link(temporary.c_str(), path.c_str());
    int error = errno;
    ::unlink(temporary.c_str());
    if (rc != 0) {
        if (error == EEXIST) {
            return false;
        }
        throw LayoutError("cannot write " + path.string() + ": " + errnoText(error));
    }
    return true;
}

// Creates one directory level with exactly `mode` (not narrowed by the umask); an existing
// directory is left as it is. Answers true when it was created.
bool makeDirectory(const fs::path& path, mode_t mode) {
    // mkdir's mode is narrowed by the umask, so the exact mode is set again with chmod right after
    // creation.
    if (::mkdir(path.c_str(), mode) == 0) {
        if (::chmod(path.c_str(), mode) != 0) {
            throw LayoutError("cannot set the mode of " + path.string() + ": " + errnoText(errno));
        }
        return true;
    }
    int error = errno;
    struct stat st;
    // stat follows links, so a symbolic link to a directory counts as an existing directory. A
    // regular file at the path is an error instead.
    if (error == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return false;
    }
    if (error == EEXIST) {
        throw LayoutError(path.string() + " exists and is not a directory");
    }
    throw LayoutError("cannot create directory " + path.string() + ": " + errnoText(error));
}

// The target directory and its missing parents.
void makeTargetDirectory(const fs::path& target, std::vector<std::string>& created) {
    std::vector<fs::path> missing;
    // Walks upward from the target, collecting each path that does not exist, until it reaches one
    // that does or the root. For /a/b/c with only /a present, missing holds /a/b/c and /a/b.
    for (fs::path at = target; !at.empty(); at = at.parent_path()) {
        struct stat st;
        if (::stat(at.c_str(), &st) == 0) {
            break;
        }
        missing.push_back(at);
        // At the root, parent_path() returns the same path, so this stops the walk. A relative
        // path ends instead when parent_path() becomes empty.
        if (at == at.parent_path()) {
            break;
        }
    }
    // Creates from the outermost missing level inward (/a/b before /a/b/c), because mkdir makes
    // only one level. Only the levels actually made are reported.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (makeDirectory(*it, PUBLIC_DIR_MODE)) {
            created.push_back(it->string());
        }
    }
    // Runs even when the target already existed, so a target that is a file, not a directory,
    // raises a LayoutError here.
    makeDirectory(target, PUBLIC_DIR_MODE);
}

// Settings file lines. Comments are Japanese and converted with the program's own mapping.
class SettingsWriter {
public:
    // Only comments are converted to MS932. Keys and values are appended as given, so any
    // non-ASCII value must be converted by the caller (see ADMINISTRATORS).
    void comment(const std::string& utf8) { _text += "# " + utf8ToMs932(utf8) + "\n"; }
    void value(const std::string& key, const std::string& value) { _text += key + "=" + value + "\n"; }
    // A line starting with ';' is a commented-out example; the settings header text explains that
    // removing the ';' activates it.
    void example(const std::string& key, const std::string& value) {
        _text += ";" + key + "=" + value + "\n";
    }
    // The blank line before the header keeps each section visually apart from the lines above it.
    void section(const std::string& name) { _text += "\n[" + name + "]\n"; }
    void blank() { _text += "\n"; }
    const std::string& text() const { return _text; }

private:
    std::string _text;
};

}  // namespace

// Names layOut insists on finding in the template directory. Other .tpl files found there are
// installed too.
const std::vector<std::string>& requiredTemplates() {
    static const std::vector<std::string> names = {
        "loomway_html.tpl", "loomway_l.tpl",   "loomway_e.tpl",    "loomway_notice.tpl",
        "loomway_am.tpl",   "loomway_aul.tpl", "loomway_ahl.tpl",  "loomway_aam.tpl",
        "loomway_acsi.tpl", "loomway_csi.tpl", "loomway_uhl.tpl",
    };
    return names;
}

void validateOptions(const LayoutOptions& options) {
    // Both directories must be set: the target comes from the single positional argument, and the
    // templates come from --templates or the compiled-in default.
    if (options.targetDir.empty()) {
        throw LayoutError("no target directory given");
    }
    if (options.templateDir.empty()) {
        throw LayoutError("no template directory given (--templates)");
    }
    // The host and relay addresses are optional: when empty, buildSettingsText writes the default
    // or an example line instead.
    if (!options.hostUri.empty() && (!isPlainToken(options.hostUri) || !isHttpAddress(options.hostUri))) {
        throw LayoutError("--host-uri must be an http:// or https:// address without blanks: " +
                          options.hostUri);
    }
    if (!options.relayBaseUrl.empty()) {
        if (!isPlainToken(options.relayBaseUrl) || !isHttpAddress(options.relayBaseUrl)) {
            throw LayoutError("--relay-base-url must be an http:// or https:// address without blanks: " +
                              options.relayBaseUrl);
        }
        if (options.relayBaseUrl.back() == '/') {
            throw LayoutError("--relay-base-url must not end with a slash: " + options.relayBaseUrl);
        }
    }
    if (!options.callbackScheme.empty() && options.callbackScheme != "http" &&
        options.callbackScheme != "https") {
        throw LayoutError("--callback-scheme must be http or https: " + options.callbackScheme);
    }
    // Non-ASCII names are allowed, since they are converted to MS932 when written. Control
    // characters and leading or trailing blanks are rejected, as trim() must leave the text
    // unchanged.
    if (!options.administrators.empty()) {
        bool control = std::any_of(options.administrators.begin(), options.administrators.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
        if (control || trim(options.administrators) != options.administrators) {
            throw LayoutError("--administrators must be login names separated by commas");
        }
    }
    if (!options.oauthCipherKey.empty() &&
        (!isPlainToken(options.oauthCipherKey) || options.oauthCipherKey.size() < MIN_KEY_LENGTH)) {
        throw LayoutError("--oauth-cipher-key must be at least 16 printable characters without blanks");
    }
    static const std::vector<std::string> levels = {"TRACE", "trace", "DEBUG", "debug", "INFO", "info",
                                                    "WARN",  "warn",  "ERROR", "error", "FATAL", "fatal"};
    // Only exact matches in all capitals or all lower case pass, so "Info" is rejected. An empty
    // level is not in the list either.
    if (std::find(levels.begin(), levels.end(), options.logLevel) == levels.end()) {
        throw LayoutError("--log-level must be one of TRACE, DEBUG, INFO, WARN, ERROR, FATAL: " +
                          options.logLevel);
    }
    if (!isPlainToken(options.logFile)) {
        throw LayoutError("--log-file must be a file name without blanks: " + options.logFile);
    }
}

std::string randomKeyText(std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // The alphabet holds 26 + 26 + 10 = 62 characters.
    constexpr unsigned alphabetSize = sizeof(alphabet) - 1;             // 62
    // 256 % 62 is 8, so bytes 248..255 are skipped. Otherwise the first eight characters would
    // come up more often. A byte of 65 gives 65 % 62 = 3, which is 'D'.
    constexpr unsigned acceptBelow = 256 - (256 % alphabetSize);        // 248: no modulo bias
    std::string key;
    unsigned char buffer[64];
    while (key.size() < length) {
        // Each call reads up to 64 bytes from the kernel and may return fewer. Because rejected
        // bytes produce nothing, the loop keeps drawing until `length` characters exist.
        ssize_t got = ::getrandom(buffer, sizeof(buffer), 0);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw LayoutError("cannot read the kernel random source: " + errnoText(errno));
        }
        for (ssize_t i = 0; i < got && key.size() < length; ++i) {
            if (buffer[i] < acceptBelow) {
                key += alphabet[buffer[i] % alphabetSize];
            }
        }
    }
    return key;
}

// Builds the whole settings file as MS932 text. The logging keys come first, before any section
// header, followed by the settings section and then the mail section. Each option left empty
// becomes a ';' example or a default value, and the three keys are written as passed in.
std::string buildSettingsText(const LayoutOptions& options, const std::string& passwordKey,
                              const std::string& smtpPasswordKey, const std::string& oauthKey) {
    SettingsWriter w;
    w.comment("loomsync.ini: Palomine カレンダー同期の設定ファイル (Shift-JIS)");
    w.comment("「#」または「;」で始まる行はコメントです。「;KEY=値」の行は初期値の例で、");
    w.comment("行頭の「;」を消すと有効になります。同じキーを同じセクションに二度書かないでください");
    w.comment("(ファイル全体が読めなくなり、すべての設定が初期値になります)。");
    w.blank();
    w.comment("ログ: この部分は最初のセクションより前に置きます。");
    w.comment("LOG_LEVEL: TRACE, DEBUG, INFO, WARN, ERROR, FATAL のいずれか。無いとログは出ません。");
    w.value("LOG_LEVEL", options.logLevel);
    w.comment("FILE_PATH: ログファイル。この設定ファイルのあるディレクトリからの相対パスです。");
    w.value("FILE_PATH", options.logFile);
    w.comment("LOTATE_GENERATION / LOTATE_SIZE: 残す世代数と、切り替えるサイズ (バイト)。");
    w.value("LOTATE_GENERATION", "5");
    w.value("LOTATE_SIZE", "10485760");
    w.comment("LOG_DISPLAY: ログを標準出力にも出すかどうか。CGI の応答が壊れるため false のままにします。");
    w.value("LOG_DISPLAY", "false");

    w.section(Const::SECTION_SETTINGS);
    w.comment("管理者: Palvex Office のログイン名をカンマ区切りで書きます (空白は入れません)。");
    if (options.administrators.empty()) {
        w.example("ADMINISTRATORS", "admin");
    } else {
        // ADMINISTRATORS is the only option value that may hold non-ASCII, so it alone goes
        // through the MS932 conversion.
        w.value("ADMINISTRATORS", utf8ToMs932(options.administrators));
    }
    w.blank();
    w.comment("Palvex Office への接続");
    w.comment("HOST_URI: Palvex Office の Web サーバーのアドレス (http または https)。");
    w.value("HOST_URI", options.hostUri.empty() ? std::string("http://localhost") : options.hostUri);
    w.comment("ACCESS_METHOD=local で、同じマシンの Palvex Office の CGI を直接起動します。");
    w.example("ACCESS_METHOD", "local");
    w.comment("BASE_PATH: Palvex Office の CGI のパス (初期値 /scripts/pvtev)。");
    w.example("BASE_PATH", "/scripts/pvtev");
    w.comment("Basic 認証が必要な場合のユーザーとパスワード。");
    w.example("BASIC_AUTH_USER", "");
    w.example("BASIC_AUTH_PASSWORD", "");
    w.comment("API_WAIT: 要求ごとの待ち時間 (ミリ秒、最大 3000)。API_TIMEOUT: タイムアウト (秒)。");
    w.value("API_WAIT", "0");
    w.value("API_LOOP_NUM", "200");
    w.value("API_TIMEOUT", "60");
    w.comment("プロキシ: VEL_PROXY_URI を書くと VEL_PROXY_HOST と VEL_PROXY_PORT より優先されます。");
    w.example("VEL_PROXY_URI", "http://proxy.example.com:8080");
    w.example("VEL_PROXY_HOST", "proxy.example.com");
    w.example("VEL_PROXY_PORT", "8080");
    w.example("VEL_PROXY_USER", "");
    w.example("VEL_PROXY_PASSWORD", "");
    w.blank();
    w.comment("同期の期間: 現在から何か月前 (BEGIN) から何か月後 (END) までを同期するか。");
    w.value(Const::KEY_SYNCHRONIZE_PERIOD_BEGIN, "1");
    w.value(Const::KEY_SYNCHRONIZE_PERIOD_END, "3");
    w.blank();
    w.comment("暗号鍵: インストールごとに作られた値です。変更すると保存済みのパスワードが読めなくなります。");
    w.comment("OAUTH_CIPHER_KEY は認証中継サービスと同じ値でなければなりません。");
    w.value("PASSWORD_CIPHER_KEY", passwordKey);
    w.value("SMTP_PASSWORD_CIPHER_KEY", smtpPasswordKey);
    w.value("OAUTH_CIPHER_KEY", oauthKey);
    w.blank();
    w.comment("Google の認証: 認証中継サービスのアドレス (末尾に / を付けません)。無いと認証リンクは出ません。");
    if (options.relayBaseUrl.empty()) {
        w.example("OAUTH_RELAY_BASE_URL", "https://relay.example.com");
    } else {
        w.value("OAUTH_RELAY_BASE_URL", options.relayBaseUrl);
    }
    w.comment("CALLBACK_SCHEME: 認証後に戻るアドレスのスキーム (初期値 https)。");
    if (options.callbackScheme.empty()) {
        w.example("CALLBACK_SCHEME", "https");
    } else {
        w.value("CALLBACK_SCHEME", options.callbackScheme);
    }
    w.comment("GOOGLE_APPS_FOR_WORK_DOMAIN: 使用できる Google カレンダー ID の先頭または末尾 (カンマ区切り)。");
    w.example("GOOGLE_APPS_FOR_WORK_DOMAIN", "@example.com");
    w.comment("REPAIR_MODE=TRUE で、カレンダー設定に修復ページへのリンクを出します。");
    w.example("REPAIR_MODE", "TRUE");
    w.blank();
    w.comment("一覧の 1 ページの件数と、ページ番号の表示幅。");
    w.value(Const::KEY_ADMIN_USER_LIST_PAGE_SHOW_NUM, "50");
    w.value("ADMIN_HISTORY_LIST_PAGE_SHOW_NUM", "50");
    w.value("USER_HISTORY_LIST_PAGE_SHOW_NUM", "50");
    w.value("HISTORY_PAGER_MARGIN", "2");

    w.section(Const::SECTION_MAIL);
    w.comment("アラートメール: 通常は管理者メニューの「アラートメール設定」で設定します。");
    w.comment("そこで保存した値がこのファイルの値より優先されます。");
    w.example(Const::KEY_SMTP_HOST, "mail.example.com");
    w.value(Const::KEY_SMTP_PORT, "25");
    w.comment("SMTP_AUTH: NONE, CRAM_MD5, CRAM_SHA1, LOGIN, PLAIN のいずれか。");
    w.value(Const::KEY_SMTP_AUTH, "NONE");
    w.example(Const::KEY_SMTP_USERNAME, "");
    w.value(Const::KEY_SMTP_TLS, "FALSE");
    w.value(Const::KEY_ALERT_ENABLE, "FALSE");
    w.example(Const::KEY_ALERT_FROM, "palomine@example.com");
    w.example(Const::KEY_ALERT_TO, "admin@example.com");
    return w.text();
}

// Converts one template to MS932 and rejects it if the conversion loses anything or would create
// new {{ or }} markers. The error names the template and, for lost characters, the line.
std::string convertTemplate(const std::string& name, const std::string& utf8) {
    // A NUL byte is rejected before conversion, with the template's name in the message.
    if (utf8.find('\0') != std::string::npos) {
        throw LayoutError("template " + name + " holds a NUL byte");
    }
    std::string sjis = utf8ToMs932(utf8);
    // Converting back and comparing proves every character has an MS932 form. Bytes that are not
    // valid UTF-8 fail the same way.
    if (ms932ToUtf8(sjis) != utf8) {
        // Find the line of the first character that did not survive, for the message.
        std::string back = ms932ToUtf8(sjis);
        std::size_t at = 0;
        // The first byte where the original and the round trip differ marks the lost character. If
        // two newlines come before it, the reported line is 3.
        while (at < utf8.size() && at < back.size() && utf8[at] == back[at]) {
            ++at;
        }
        std::size_t line = 1 + static_cast<std::size_t>(std::count(utf8.begin(), utf8.begin() + at, '\n'));
        throw LayoutError("template " + name + " line " + std::to_string(line) +
                          ": a character has no Shift-JIS form (or the file is not UTF-8)");
    }
    // A double-byte character whose second byte is '{' or '}' (ボ, マ, ...) must not form a
    // marker with the brace after it. ASCII bytes are the same in both encodings, so any extra
    // pair of braces comes from such a second byte.
    for (const char* marker : {"{{", "}}"}) {
        // Equal counts in both encodings mean no second byte of a double-byte character joined a
        // neighbouring brace into a marker.
        if (countOf(sjis, marker) != countOf(utf8, marker)) {
            throw LayoutError("template " + name + ": a Japanese character stands right beside \"" +
                              marker + "\" and would change the template's markers");
        }
    }
    return sjis;
}

LayoutResult layOut(const LayoutOptions& options) {
    validateOptions(options);

    // Read and convert every template before anything is created.
    fs::path templateDir(options.templateDir);
    std::error_code ec;
    // The error_code overload returns false instead of throwing, so a missing or unreadable
    // directory gives this message.
    if (!fs::is_directory(templateDir, ec)) {
        throw LayoutError("template directory not found: " + options.templateDir);
    }
    std::vector<std::pair<std::string, std::string>> templates;
    for (const auto& entry : fs::directory_iterator(templateDir)) {
        if (entry.is_regular_file() && entry.path().extension() == ".tpl") {
            std::string name = entry.path().filename().string();
            templates.emplace_back(name, convertTemplate(name, readWholeFile(entry.path())));
        }
    }
    // Sorting by name keeps the installation order, and the order of the result, stable across
    // runs whatever order the directory lists.
    std::sort(templates.begin(), templates.end());
    // This check runs after all conversions, so a missing template is reported only when every
    // present one converted cleanly.
    for (const auto& name : requiredTemplates()) {
        auto found = std::find_if(templates.begin(), templates.end(),
                                  [&name](const auto& t) { return t.first == name; });
        if (found == templates.end()) {
            throw LayoutError("template " + name + " missing in " + options.templateDir);
        }
    }

    LayoutResult result;
    fs::path target(options.targetDir);
    // The target and its missing parents come first, since the product tree below needs them.
    makeTargetDirectory(target, result.createdDirs);

    fs::path product = target / Const::DIR_PRODUCT;
    fs::path bin = product / Const::DIR_BIN;
    fs::path page = product / Const::DIR_PAGE;
    fs::path data = product / Const::DIR_DATA;
    const std::vector<std::pair<fs::path, mode_t>> directories = {
        {product, PUBLIC_DIR_MODE},
        {bin, PRIVATE_DIR_MODE},
        {page, PUBLIC_DIR_MODE},
        {data, PRIVATE_DIR_MODE},
        {data / Const::DIR_SYSTEM, PRIVATE_DIR_MODE},
        {data / Const::DIR_USERS, PRIVATE_DIR_MODE},
        {data / Const::DIR_LOG, PRIVATE_DIR_MODE},
        {data / Const::DIR_BACKUP, PRIVATE_DIR_MODE},
    };
    // Parents come before children in the list, so each makeDirectory call finds its parent in
    // place. Existing directories keep their current modes.
    for (const auto& dir : directories) {
        if (makeDirectory(dir.first, dir.second)) {
            result.createdDirs.push_back(dir.first.string());
        }
    }
    result.productDir = product.string();

    // Templates are replaced on every run, so edits to installed copies are lost while the
    // settings file is kept.
    for (const auto& t : templates) {
        replaceFile(page / t.first, t.second, TEMPLATE_MODE);
        result.templates.push_back(t.first);
    }

    fs::path settings = bin / Const::FILE_INI;
    result.settingsPath = settings.string();
    // Keys are generated on every run, even when the settings file already exists; createFileOnce
    // then leaves that file and these keys are dropped.
    std::string oauthKey = options.oauthCipherKey.empty() ? randomKeyText(OAUTH_KEY_LENGTH)
                                                          : options.oauthCipherKey;
    std::string text = buildSettingsText(options, randomKeyText(PASSWORD_KEY_LENGTH),
                                         randomKeyText(SMTP_PASSWORD_KEY_LENGTH), oauthKey);
    // False means a settings file, or anything else, already stood at that path and was left
    // untouched.
    result.settingsWritten = createFileOnce(settings, text, SETTINGS_MODE);
    return result;
}

namespace {

const char USAGE[] =
    "usage: loomsync-layout [options] TARGET_DIR\n"
    "Lays out the install tree of loomway below TARGET_DIR, the directory that holds\n"
    "loomway.exe: loomsync/bin/loomsync.ini (written once, never replaced), the page\n"
    "templates in loomsync/page (converted to Shift-JIS, replaced on every run) and the\n"
    "data directories.\n"
    "\n"
    "options (they only shape a new settings file):\n"
    "  --templates DIR          UTF-8 templates to install (default: the source tree's)\n"
    "  --host-uri URI           groupware address HOST_URI (default http://localhost)\n"
    "  --relay-base-url URL     authorisation relay OAUTH_RELAY_BASE_URL\n"
    "  --callback-scheme S      CALLBACK_SCHEME, http or https (default https)\n"
    "  --administrators NAMES   ADMINISTRATORS, comma-separated groupware login names\n"
    "  --oauth-cipher-key KEY   OAUTH_CIPHER_KEY shared with the relay (default: random)\n"
    "  --log-level LEVEL        LOG_LEVEL (default INFO)\n"
    "  --log-file NAME          FILE_PATH, relative to loomsync/bin (default loomway.log)\n"
    "  -h, --help               this text\n";

}  // namespace

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    LayoutOptions options;
#ifdef LOOMSYNC_TEMPLATE_SOURCE
    // The build may define a default template directory; --templates overrides it.
    options.templateDir = LOOMSYNC_TEMPLATE_SOURCE;
#endif
    bool settingsOptionGiven = false;
    // Maps an option name to the LayoutOptions field it fills. shapesSettings marks options that
    // only matter when a new settings file is written.
    struct Option {
        const char* name;
        std::string* value;
        bool shapesSettings;
    };
    const Option known[] = {
        {"--templates", &options.templateDir, false},
        {"--host-uri", &options.hostUri, true},
        {"--relay-base-url", &options.relayBaseUrl, true},
        {"--callback-scheme", &options.callbackScheme, true},
        {"--administrators", &options.administrators, true},
        {"--oauth-cipher-key", &options.oauthCipherKey, true},
        {"--log-level", &options.logLevel, true},
        {"--log-file", &options.logFile, true},
    };
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Help is answered as soon as it is met, before the target argument is checked. Options
        // seen earlier are not applied.
        if (arg == "-h" || arg == "--help") {
            out << USAGE;
            return 0;
        }
        // Everything after "--" is positional, so a target whose name starts with '-' can be
        // given.
        if (arg == "--") {
            for (++i; i < argc; ++i) {
                positional.push_back(argv[i]);
            }
            break;
        }
        // A word without a leading '-' is positional. A lone "-" falls through and is reported as
        // an unknown option.
        if (!startsWith(arg, "-")) {
            positional.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Both "--name=value" and "--name value" are accepted. An empty value after '=' is kept as
        // empty and left to validateOptions.
        auto eq = arg.find('=');
        if (eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const Option* option = nullptr;
        for (const auto& k : known) {
            if (name == k.name) {
                option = &k;
            }
        }
        if (option == nullptr) {
            err << "loomsync-layout: unknown option " << name << "\n" << USAGE;
            return 2;
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                err << "loomsync-layout: " << name << " needs a value\n";
                return 2;
            }
            // The next argument is taken as the value even if it starts with '-'. Repeating an
            // option keeps the last value.
            value = argv[++i];
        }
        *option->value = value;
        // Only options that shape the settings file count, so "--templates" alone never triggers
        // the note printed when an existing settings file is kept.
        settingsOptionGiven = settingsOptionGiven || option->shapesSettings;
    }
    // Exit code 2 marks a usage error, 1 a failed layout, and 0 success.
    if (positional.size() != 1) {
        err << "loomsync-layout: give exactly one TARGET_DIR\n" << USAGE;
        return 2;
    }
    options.targetDir = positional.front();

    try {
        LayoutResult result = layOut(options);
        for (const auto& dir : result.createdDirs) {
            out << "created   " << dir << "/\n";
        }
        out << "templates " << result.templates.size() << " files in " << result.productDir << "/"
            << Const::DIR_PAGE << "/ (Shift-JIS)\n";
        if (result.settingsWritten) {
            out << "settings  " << result.settingsPath << " (new, fresh cipher keys)\n";
        } else {
            out << "settings  " << result.settingsPath << " kept as it is (never replaced)\n";
            // Options that would only have gone into a new settings file were ignored. Saying so
            // keeps the user from assuming they took effect.
            if (settingsOptionGiven) {
                err << "loomsync-layout: note: the settings options were not applied because "
                       "the settings file already exists; edit it by hand\n";
            }
        }
        return 0;
    } catch (const LayoutError& e) {
        err << "loomsync-layout: " << e.what() << "\n";
    } catch (const std::exception& e) {
        err << "loomsync-layout: " << e.what() << "\n";
    }
    return 1;
}

}  // namespace Deploy
}  // namespace Norvane
