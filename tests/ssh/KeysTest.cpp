#include "OnThreads.h"
#include "platform/Md5.h"
#include "ssh/Support.h"
#include "ssh/crypto/PrivateKey.h"
#include "ssh/crypto/Wire.h"
#include "ssh/session/CkoSshKey.h"
#include "ssh/transport/KnownHosts.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

using namespace ssh;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

TEST(KeyFile, ReadsEveryFormAndSignsWithIt)
{
    for (const char* type : {"ssh-dss", "ssh-rsa", "ssh-ed25519", "ecdsa-sha2-nistp256",
             "ecdsa-sha2-nistp384", "ecdsa-sha2-nistp521"})
        for (const bool pem : {false, true}) {
            if (pem && std::string_view(type).find("rsa") == std::string_view::npos
                && std::string_view(type) != "ssh-dss")
                continue;
            SCOPED_TRACE(type);
            std::string publicLine;
            const std::string text = support::makeKeyText(type, pem, &publicLine);
            EXPECT_THAT(text, HasSubstr(!pem ? "OPENSSH" : type[4] == 'd' ? "DSA" : "RSA"));
            const auto key = readKeyFile(text);
            ASSERT_TRUE(key.ok()) << key.error().text;
            EXPECT_THAT(publicLine, HasSubstr(std::string(type) + " " + toBase64(key->publicBlob())));
            const auto other = PublicKey::parse(key->publicBlob());
            ASSERT_TRUE(other.ok()) << other.error().text;
            const SignatureInfo& how = *findSignature(type);
            const auto signature = key->sign(how, viewOf("text"));
            ASSERT_TRUE(signature.ok()) << signature.error().text;
            EXPECT_TRUE(other->verify(how, *signature, viewOf("text")).ok());
            EXPECT_FALSE(other->verify(how, *signature, viewOf("Text")).ok());
            EXPECT_FALSE(other->verify(*findSignature("rsa-sha2-256"), *signature, viewOf("text")).ok());
        }
}

TEST(KeyFile, RefusesWhatIsNoUsableKey)
{
    CkoSshKey key;
    EXPECT_FALSE(key.FromOpenSshPrivateKey(std::nullopt) || key.LastErrorText().empty());
    const std::pair<const char*, const char*> cases[] = {
        {"", "no private key"},
        {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", "no private key"},
        {"-----BEGIN DSA PRIVATE KEY-----\nAAAA\n", "ends before"},
        {"-----BEGIN DSA PRIVATE KEY-----\n*\n-----END DSA PRIVATE KEY-----\n", "damaged"},
        {"-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n\nAAAA\n-----END RSA PRIVATE KEY-----\n",
            "damaged"},
        {"-----BEGIN RSA PRIVATE KEY-----\nName: value\nAAAA\n-----END RSA PRIVATE KEY-----\n", "damaged"},
    };
    for (const auto& [text, reason] : cases) {
        EXPECT_FALSE(key.FromOpenSshPrivateKey(text));
        EXPECT_THAT(key.LastErrorText(), HasSubstr(reason));
    }
    EXPECT_FALSE(key.NeedsPassphrase());
}

TEST(KeyFile, OpensEncryptedKeysByTheirPassphraseAlone)
{
    const support::TemporaryFolder folder;
    const std::vector<std::string> forms[] = {
        {"-t", "ed25519"}, // With the cipher of today, aes256-ctr.
        {"-t", "ed25519", "-a", "3", "-Z", "aes128-cbc"}, // A key and a first block of 32 bytes.
        {"-t", "ecdsa", "-a", "1", "-Z", "aes192-ctr"},
        {"-t", "rsa", "-a", "2", "-Z", "aes256-cbc"},
        {"-t", "rsa", "-a", "1", "-Z", "3des-cbc"},
        {"-t", "rsa", "-m", "PEM"},
        {"-t", "dsa", "-m", "PEM"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(testing::PrintToString(form));
        const std::string path = folder / "key";
        std::filesystem::remove(path);
        std::vector<std::string> words = {"ssh-keygen", "-q", "-N", "a long phrase", "-f", path};
        words.insert(words.end(), form.begin(), form.end());
        ASSERT_EQ(support::run(words), 0);
        const std::string text = support::readFile(path);
        CkoSshKey key;
        for (const char* wrong : {"", "a long phras", "a long phrase "}) {
            key.setPassphrase(wrong);
            EXPECT_FALSE(key.FromOpenSshPrivateKey(text));
            EXPECT_TRUE(key.NeedsPassphrase());
            EXPECT_THAT(key.LastErrorText(), HasSubstr("pass phrase"));
        }
        key.setPassphrase("a long phrase");
        ASSERT_TRUE(key.FromOpenSshPrivateKey(text)) << key.LastErrorText();
        EXPECT_FALSE(key.NeedsPassphrase());
        EXPECT_THAT(support::readFile(path + ".pub"), HasSubstr(toBase64(key.key()->publicBlob())));
    }
    // A cipher that isn't known, and a number of rounds that would never end.
    const auto file = [](std::string_view cipher, std::uint32_t rounds) {
        const Bytes options = WireWriter().string("0123456789abcdef").uint32(rounds).take();
        WireWriter all;
        all.raw(viewOf({"openssh-key-v1\0", 15})).string(cipher).string("bcrypt").string(options);
        all.uint32(1).string("").string(Bytes(64));
        return "-----BEGIN OPENSSH PRIVATE KEY-----\n" + toBase64(all)
            + "\n-----END OPENSSH PRIVATE KEY-----\n";
    };
    EXPECT_THAT(readKeyFile(file("rot13", 1), "x").error().text, HasSubstr("isn't understood: rot13"));
    EXPECT_THAT(readKeyFile(file("aes256-ctr", 0xffffffff), "x").error().text, HasSubstr("too long to open"));
    EXPECT_THAT(readKeyFile(file("aes256-ctr", 1), "x").error().text, HasSubstr("doesn't open"));
}

TEST(KeyFile, RefusesDamagedNumbers)
{
    for (const char* type : {"ssh-dss", "ssh-ed25519", "ecdsa-sha2-nistp256"}) {
        const std::string text = support::makeKeyText(type, std::string_view(type) == "ssh-dss");
        int read = 0;
        for (std::size_t at = text.find('\n') + 8; at + 40 < text.size(); at += 23) {
            std::string changed = text;
            changed[at] = changed[at] == 'A' ? 'B' : 'A';
            EXPECT_FALSE(readKeyFile(text.substr(0, at)).ok());
            read += changed != text && text[at] != '\n' && readKeyFile(changed).ok() ? 1 : 0;
        }
        EXPECT_LE(read, 1) << type; // The comment may change unnoticed: a change here meets one character.
    }
}

// Signing with the halves of two keys would give the private one away.
TEST(KeyFile, RefusesAnEd25519SeedOfAnotherKey)
{
    const std::string text = support::makeKeyText("ssh-ed25519");
    const auto key = readKeyFile(text);
    ASSERT_TRUE(key.ok());
    const auto begin = text.find('\n') + 1;
    const auto end = text.rfind("-----END");
    const Bytes file = *fromBase64(text.substr(begin, end - begin));
    const Bytes half(key->publicBlob().end() - 32, key->publicBlob().end());
    const auto seed = std::find_end(file.begin(), file.end(), half.begin(), half.end()) - file.begin() - 32;
    for (std::ptrdiff_t at = seed; at < seed + 32; ++at) {
        Bytes changed = file;
        changed[static_cast<std::size_t>(at)] ^= 0x08; // Not one of the bits that the key doesn't use.
        const auto refused = readKeyFile(text.substr(0, begin) + toBase64(changed) + "\n" + text.substr(end));
        ASSERT_FALSE(refused.ok()) << at - seed;
        EXPECT_THAT(refused.error().text, HasSubstr("don't belong together"));
    }
}

// libgcrypt is set up by whatever needs it first, here a hashed host name in a new process.
TEST(KnownHostsDeathTest, SetsLibgcryptUpWithSecureMemory)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            platform::Md5 md5;
            md5.update("x", 1);
            (void)lookUpHost("|1|c2FsdA==|c2FsdA== ssh-rsa AAAA", "host", 22, {});
            // More than the pool that libgcrypt makes by itself.
            const bool secure = gcry_is_secure(gcry_malloc_secure(40000)) != 0;
            _exit(gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P) && secure ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// Looks on the heap for bytes whose opposites are given, so that no copy of ours is found.
bool heapHolds(const Bytes& opposites)
{
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long from = 0, to = 0;
        if (!line.ends_with("[heap]") || std::sscanf(line.c_str(), "%lx-%lx", &from, &to) != 2)
            continue;
        const std::span heap(reinterpret_cast<const std::uint8_t*>(from), to - from);
        const auto found = std::search(heap.begin(), heap.end(), opposites.begin(), opposites.end(),
            [](std::uint8_t byte, std::uint8_t opposite) { return byte == (opposite ^ 0xff); });
        if (found != heap.end())
            return true;
    }
    return false;
}

TEST(KeyFile, LeavesNoSecretInFreedMemory)
{
    const std::string text = support::makeKeyText("ssh-ed25519");
    Bytes opposites;
    {
        const auto key = readKeyFile(text);
        ASSERT_TRUE(key->sign(*findSignature("ssh-ed25519"), viewOf("text")).ok());
        // In the file, the seed lies before the last copy of the public half.
        const auto from = text.find('\n');
        const Bytes file = *fromBase64(std::string_view(text).substr(from, text.rfind("\n-----") - from));
        const auto half =
            std::find_end(file.begin(), file.end(), key->publicBlob().end() - 32, key->publicBlob().end());
        std::transform(
            half - 32, half, std::back_inserter(opposites), [](std::uint8_t byte) { return byte ^ 0xff; });
    }
    EXPECT_FALSE(heapHolds(opposites));
}

TEST(KnownHosts, UnderstandsEveryFormOfALine)
{
    const Bytes blob = copyOf(viewOf("blob"));
    const std::string key = " ssh-rsa " + toBase64(blob) + "\n";
    const std::string other = " ssh-ed25519 " + toBase64(viewOf("other")) + "\n";
    const std::string salt = toBase64(viewOf("salt"));
    const auto hashed = [&](const char* name) {
        return "|1|" + salt + "|" + toBase64(hmac(GCRY_MD_SHA1, viewOf("salt"), {viewOf(name)}));
    };
    using Verdict = HostRecord::Verdict;
    const struct {
        std::string text;
        Verdict verdict;
        std::size_t line;
        int port = 22;
    } cases[] = {{"", Verdict::Unknown, 0}, {"host" + key, Verdict::Known, 1},
        {"# host\n\nHOST" + key, Verdict::Known, 3}, {"other,host" + key, Verdict::Known, 1},
        {"h?s*" + key, Verdict::Known, 1}, {"*,!host" + key, Verdict::Unknown, 0},
        {"hos" + key, Verdict::Unknown, 0}, {"host" + other, Verdict::Changed, 1},
        {"host" + other + "host" + key, Verdict::Known, 2},
        {"host ssh-rsa not*base64\n", Verdict::Changed, 1}, {"host", Verdict::Changed, 1},
        {"host" + key + "@revoked *" + key, Verdict::Revoked, 2},
        {"@revoked host" + key + "host" + key, Verdict::Revoked, 1},
        {"@revoked host" + other, Verdict::Unknown, 0}, {"@cert-authority host" + key, Verdict::Unknown, 0},
        {hashed("host") + key, Verdict::Known, 1}, {hashed("host") + other, Verdict::Changed, 1},
        {hashed("[host]:2222") + key, Verdict::Known, 1, 2222},
        {"[host]:2222" + key, Verdict::Known, 1, 2222}, {"[host]:2222" + other, Verdict::Unknown, 0},
        {"host" + other, Verdict::Unknown, 0, 2222}, {"|1|broken" + key, Verdict::Unknown, 0}};
    for (const auto& [text, verdict, line, port] : cases) {
        const HostRecord record = lookUpHost(text, "Host", port, blob);
        EXPECT_TRUE(record.verdict == verdict && record.line == line) << text;
    }
    EXPECT_THAT(lookUpHost("host" + other + "*" + key, "host", 22, {}).keyTypes,
        ElementsAre("ssh-ed25519", "ssh-rsa"));
}

TEST(KnownHosts, RemembersAHostOnceHoweverManyMeetItTogether)
{
    const support::TemporaryFolder folder;
    const std::string path = folder / "a/b/known_hosts";
    const auto key = readKeyFile(support::makeKeyText("ssh-ed25519"));
    const auto shown = PublicKey::parse(key->publicBlob());
    onThreads(8, [&](int) { EXPECT_TRUE(KnownHosts(path).accept("host", 22, *shown).ok()); });
    EXPECT_EQ(support::readFile(path), "host ssh-ed25519 " + toBase64(key->publicBlob()) + "\n");
    EXPECT_EQ(platform::files::attributes(path)->permissions, 0600u);
    EXPECT_EQ(platform::files::attributes(folder / "a/b")->permissions, 0700u);
    // A line that somebody left without an end isn't joined with the next.
    support::writeFile(path, "else ssh-rsa AAAA");
    EXPECT_TRUE(KnownHosts(path).accept("host", 2022, *shown).ok());
    EXPECT_THAT(support::readFile(path), HasSubstr("AAAA\n[host]:2022 ssh-ed25519 "));
    // What can't be remembered can't be compared next time; a lock that is kept isn't waited for.
    const int kept = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(flock(kept, LOCK_EX), 0);
    EXPECT_FALSE(KnownHosts(path).accept("new", 22, *shown).ok());
    EXPECT_TRUE(KnownHosts(path).accept("host", 2022, *shown).ok());
    close(kept);
    EXPECT_FALSE(KnownHosts(folder / "a").accept("host", 22, *shown).ok());
    EXPECT_FALSE(KnownHosts("/proc/none/known_hosts").accept("host", 22, *shown).ok());
}

} // namespace
