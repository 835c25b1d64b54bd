/*
 * Drives the setup run. WinMain checks for the product's service, runs the first package and then
 * the second through RunMsiPackage, and chooses the final message according to whether the service
 * existed. Package paths come from packagePath, which refuses any path the fixed-size buffers
 * cannot hold.
 */
#include "setup/Kestrup.h"

#include <cstring>

#include "setup/win32/CodePage.h"

namespace kestrup {

const char* const kServiceName = "loomsync_ovo_srv";
const char* const kFirstPackage = "msi/kestrup.msi";
const char* const kSecondPackage = "msi/kestrup2.msi";
const char* const kInstallerProgram = "msiexec";
const char* const kCaption = "Palomine";

namespace {

// The texts are written here in UTF-8 and held in Shift-JIS, converted once at start-up.
const std::string kMessageA = win32::utf8ToAnsi(
    "すでにインストール済みの Palomine をアップデートする場合は\r\n"
    "[コントールパネル] - [管理ツール] - [サービス] - [Palomine service] \r\n"
    "を停止したのち、アップデートを行ってください。");
const std::string kMessageB = win32::utf8ToAnsi(
    "Palomine をインストール頂きまして、ありがとうございます。\r\n"
    "引き続き Palomine で利用する画像ファイルをインストール致します。");
const std::string kMessageC = win32::utf8ToAnsi(
    "これでインストールは完了です。\r\n"
    "停止した Palomine service を開始してください。");
const std::string kMessageD = win32::utf8ToAnsi(
    "これでインストールは完了です。\r\n"
    "引き続き Palomine の初期設定及びサービスの登録、起動を行ってください。\r\n"
    "\r\n"
    "詳細は「管理者マニュアル」の「3.1.1.2 初期設定」「3.1.1.3 サービスのインストール」をご覧ください。");

// "/I \"" and "\"" around the path in the parameter text.
constexpr std::size_t kParameterFrame = 5;

}  // namespace

// The accessors return references to namespace-scope strings that are converted once, during
// static initialization.
const std::string& messageServiceExists() { return kMessageA; }
const std::string& messageFirstInstalled() { return kMessageB; }
const std::string& messageDoneServiceExisted() { return kMessageC; }
const std::string& messageDoneNewInstall() { return kMessageD; }

// enumWin32Services hands back services sorted by name, so the debug listing stops at the first
// match in that order.
bool IsServiceInstalled() {
    std::vector<win32::ServiceEntry> services;
    if (!win32::enumWin32Services(services)) {
        return false;
    }
    for (const win32::ServiceEntry& service : services) {
        win32::outputDebugString("lpServiceName:");
        win32::outputDebugString(service.serviceName.c_str());
        win32::outputDebugString("\n");
        win32::outputDebugString("lpDisplayName:");
        win32::outputDebugString(service.displayName.c_str());
        win32::outputDebugString("\n");
        if (std::strcmp(service.serviceName.c_str(), kServiceName) == 0) {
            return true;
        }
    }
    return false;
}

// runProgramAndWait puts the program name in front, so the installer sees "/I" and the path as
// separate arguments.
std::vector<std::string> msiArguments(const std::string& packagePath) {
    return {"/I", packagePath};
}

std::string packagePath(const std::string& modulePath, const std::string& relativePath) {
    // An empty modulePath, which is what getModuleFileName gives on failure, yields an empty
    // result that RunMsiPackage treats as failure.
    if (modulePath.empty() || modulePath.size() >= kPathBufferSize) {
        return std::string();
    }
    // The module's directory keeps its trailing slash. "/opt/k/setup" plus "msi/kestrup.msi"
    // becomes "/opt/k/msi/kestrup.msi", and a module path without a slash leaves relativePath
    // alone.
    const std::string path = modulePath.substr(0, win32::pathFindFileName(modulePath)) + relativePath;
    // A path the buffers cannot hold is refused rather than cut short: a shortened path would
    // hand the installer another file.
    if (path.size() + kParameterFrame >= kPathBufferSize) {
        // With a size of 1024, a 1018-character path gives 1023 characters of parameter text plus
        // the terminator and is accepted, while 1019 characters is refused.
        return std::string();
    }
    return path;
}

bool RunMsiPackage(const char* relativePath, HINSTANCE /*instance*/) {
    // A null relativePath is treated as empty, which makes the path name the program's directory.
    const std::string path = packagePath(win32::getModuleFileName(), relativePath ? relativePath : "");
    if (path.empty()) {
        return false;
    }
    // exitCode keeps -1 unless the installer exits normally, and the result checks the outcome
    // first anyway.
    int exitCode = -1;
    const win32::RunOutcome outcome = win32::runProgramAndWait(kInstallerProgram, msiArguments(path), exitCode);
    return outcome == win32::RunOutcome::Exited && exitCode == 0;
}

int WinMain(HINSTANCE instance, HINSTANCE /*previousInstance*/, char* /*commandLine*/, int /*showCommand*/) {
    // found is kept so the closing message can tell an update from a new installation.
    const bool found = IsServiceInstalled();
    if (found) {
        win32::messageBox(messageServiceExists(), kCaption, win32::MB_OK | win32::MB_ICONWARNING);
    }
    // A failed package ends the run silently, without a further box.
    if (!RunMsiPackage(kFirstPackage, instance)) {
        return 0;
    }
    win32::messageBox(messageFirstInstalled(), kCaption, win32::MB_OK | win32::MB_ICONINFORMATION);
    if (!RunMsiPackage(kSecondPackage, instance)) {
        return 0;
    }
    win32::messageBox(found ? messageDoneServiceExisted() : messageDoneNewInstall(), kCaption,
                      win32::MB_OK | win32::MB_ICONINFORMATION);
    return 0;
}

}  // namespace kestrup
