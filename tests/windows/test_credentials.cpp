// Connection markers in the Credential Manager, through the secure store's Win32 functions.
#include "WinCheck.h"

#include <windows.h>

#include <wincred.h>

#include "platform/win32/CredentialStore.h"
#include "platform/win32/CredentialTexts.h"
#include "platform/win32/WideText.h"

using namespace halvora::platform;

namespace {

const std::string kService = "driftmount-test";

std::string readText(const std::string& user) {
    const auto value = win32::readCredential(kService, user);
    if (!value)
        ::wincheck::fail(__FILE__, __LINE__, "read failed: " + value.error().text);
    return value->value_or("<none>");
}

void write(const std::string& user, const std::string& value) {
    const auto written = win32::writeCredential(kService, user, value);
    if (!written)
        ::wincheck::fail(__FILE__, __LINE__, "write failed: " + written.error().text);
}

} // namespace

WIN_TEST(markerIsSetReadAndDeleted) {
    const std::string user = "gdrive-1";
    write(user, "connected");
    WIN_COMPARE_TEXT(readText(user), "connected");
    write(user, "connected again"); // replaced, not added
    WIN_COMPARE_TEXT(readText(user), "connected again");
    WIN_CHECK(win32::deleteCredential(kService, user).has_value());
    WIN_COMPARE_TEXT(readText(user), "<none>");
}

WIN_TEST(missingMarkerReadsAsNoneAndCannotBeDeleted) {
    WIN_COMPARE_TEXT(readText("onedrive-never"), "<none>");
    const auto deleted = win32::deleteCredential(kService, "onedrive-never");
    WIN_CHECK(!deleted);
    WIN_COMPARE_TEXT(deleted.error().text, "No matching entry found in secure storage");
    WIN_CHECK(deleted.error().kind == halvora::base::SecureStoreError::Kind::NoEntry);
}

WIN_TEST(accountsAreKeptApart) {
    const std::string accounts[] = {"dropbox-1", "dropbox-1700000000000", "pcloud-eu-1700000000001"};
    for (const auto& account : accounts)
        write(account, "value of " + account);
    for (const auto& account : accounts)
        WIN_COMPARE_TEXT(readText(account), "value of " + account);
    WIN_CHECK(win32::deleteCredential(kService, accounts[1]).has_value());
    WIN_COMPARE_TEXT(readText(accounts[0]), "value of dropbox-1");
    WIN_COMPARE_TEXT(readText(accounts[1]), "<none>");
    WIN_COMPARE_TEXT(readText(accounts[2]), "value of pcloud-eu-1700000000001");
    // The same user under another service is another entry.
    WIN_COMPARE_TEXT(win32::readCredential("other-service", accounts[0])->value_or("<none>"), "<none>");
    for (const auto& account : {accounts[0], accounts[2]})
        WIN_CHECK(win32::deleteCredential(kService, account).has_value());
}

WIN_TEST(nonAsciiAccountAndValueRoundTrip) {
    const std::string user = "yandex-\xd0\x94\xd0\xb8\xd1\x81\xd0\xba-\xf0\x9f\x98\x80"; // Диск and an emoji
    const std::string value = "connected \xe2\x9c\x93";
    write(user, value);
    WIN_COMPARE_TEXT(readText(user), value);
    WIN_CHECK(win32::deleteCredential(kService, user).has_value());
    WIN_COMPARE_TEXT(readText(user), "<none>");
}

// Other tools find the marker under "<user>.<service>" as a generic credential of the user,
// holding the value's UTF-8 bytes.
WIN_TEST(markerIsAGenericCredentialUnderTheCommonTargetName) {
    write("mega-1", "connected");
    PCREDENTIALW credential = nullptr;
    WIN_CHECK(CredReadW(L"mega-1.driftmount-test", CRED_TYPE_GENERIC, 0, &credential));
    const std::string blob(reinterpret_cast<const char*>(credential->CredentialBlob), credential->CredentialBlobSize);
    const std::string userName = win32::narrow(credential->UserName ? credential->UserName : L"");
    const DWORD persist = credential->Persist;
    CredFree(credential);
    WIN_COMPARE_TEXT(blob, "connected");
    WIN_COMPARE_TEXT(userName, "mega-1");
    // A marker kept for the logon session only would be gone at the next logon, and the account
    // with it: it follows the user from logon to logon, and machine to machine.
    WIN_CHECK(persist == CRED_PERSIST_ENTERPRISE);
    WIN_CHECK(win32::deleteCredential(kService, "mega-1").has_value());
}

WIN_TEST(valuesTheStoreCannotHoldAreRefusedUnwritten) {
    const auto tooLong = win32::writeCredential(kService, std::string(513, 'u'), "connected");
    WIN_CHECK(!tooLong);
    WIN_COMPARE_TEXT(tooLong.error().text, "Attribute 'username' is longer than platform limit of 512 chars");

    // Bytes that are not UTF-8, written by another tool, are reported as such.
    std::wstring target = L"pcloud-1.driftmount-test";
    std::wstring user = L"pcloud-1";
    char bytes[] = {'\xff', '\xfe', 'x'};
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlob = reinterpret_cast<LPBYTE>(bytes);
    credential.CredentialBlobSize = sizeof bytes;
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    WIN_CHECK(CredWriteW(&credential, 0));
    const auto read = win32::readCredential(kService, "pcloud-1");
    WIN_CHECK(!read);
    WIN_COMPARE_TEXT(read.error().text, "Data is not UTF-8 encoded");
    WIN_CHECK(read.error().kind == halvora::base::SecureStoreError::Kind::NotText);
    WIN_CHECK(win32::deleteCredential(kService, "pcloud-1").has_value());
}

WIN_TEST(textTheSystemWouldChangeIsRefusedUnwritten) {
    // The system would store the first under a name with U+FFFD in it, and stop at the NUL in the
    // second: a marker under another account's name ("gdrive-1").
    const std::string notUtf8 = "gdrive-\xff";
    const std::string withNul("gdrive-1\0x", 10);
    for (const std::string& user : {notUtf8, withNul}) {
        WIN_CHECK(!win32::writeCredential(kService, user, "connected").has_value());
        WIN_CHECK(!win32::readCredential(kService, user).has_value());
    }
    WIN_COMPARE_TEXT(readText("gdrive-1"), "<none>");
    PCREDENTIALW credential = nullptr;
    WIN_CHECK(!CredReadW(L"gdrive-\xfffd.driftmount-test", CRED_TYPE_GENERIC, 0, &credential));
    WIN_CHECK(!CredReadW(L"gdrive-1", CRED_TYPE_GENERIC, 0, &credential));
    // A value that is not UTF-8 could never be read back as text.
    WIN_CHECK(!win32::writeCredential(kService, "gdrive-2", "\xff\xfe").has_value());
    WIN_COMPARE_TEXT(readText("gdrive-2"), "<none>");
}

WIN_TEST(credentialErrorTexts) {
    const struct {
        std::uint32_t error;
        const char* expected;
    } cases[] = {
        {1168, "No matching entry found in secure storage"},            // not found
        {1312, "Couldn't access platform secure storage: system text"}, // no logon session
        {5, "Platform secure storage failure: system text"},            // access denied
        {87, "Platform secure storage failure: system text"},           // bad arguments
    };
    for (const auto& c : cases)
        WIN_COMPARE_TEXT(win32::credentialError(c.error, "system text").text, c.expected);
}

WIN_TEST(credentialAttributeLimits) {
    std::string smileys;
    for (int i = 0; i < 300; ++i)
        smileys += "\xf0\x9f\x98\x80";
    const struct {
        std::string user;
        std::size_t valueBytes;
        const char* expected;
    } cases[] = {
        {"gdrive-1", 9, ""},
        {std::string(512, 'u'), 9, ""},
        {std::string(513, 'u'), 9, "Attribute 'username' is longer than platform limit of 512 chars"},
        // Counted in UTF-16 units, as Windows counts them: 300 characters outside the basic plane are 600.
        {smileys, 9, "Attribute 'username' is longer than platform limit of 512 chars"},
        {"gdrive-1", 2561, "Attribute 'password' is longer than platform limit of 2560 chars"},
    };
    for (const auto& c : cases) {
        const auto checked = win32::checkCredentialAttributes("driftmount", c.user, std::string(c.valueBytes, 'v'));
        WIN_COMPARE_TEXT(checked ? std::string() : checked.error(), c.expected);
    }
    WIN_COMPARE_TEXT(win32::credentialTargetName("driftmount", "gdrive-1"), "gdrive-1.driftmount");
}
