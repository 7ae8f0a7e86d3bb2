/*
 * Checks which strings the homepage and mail functions of LaunchTarget turn into a URL and which
 * they refuse. Two tests run tables of input and expected URL through one shared helper, which
 * holds each result to the same contract: a URL without a reason, or a reason without a URL. The
 * tables leave the wording of a refusal open, so a last test pins the exact text of five of them.
 */
#include <gtest/gtest.h>

#include "clip/LaunchTarget.h"

namespace {

// An empty expected URL means the value is refused.
struct LaunchCase {
    // Handed over as it stands, outer spaces and control characters included, because how these
    // are treated is part of what is tested.
    QString value;
    QString url;
};

// The function comes in as a pointer, so both tables share these checks. They are EXPECTs: a row
// that fails does not keep the rows after it from running.
void check(LaunchTarget (*decide)(const QString&), const std::vector<LaunchCase>& cases) {
    for (const LaunchCase& c : cases) {
        const LaunchTarget t = decide(c.value);
        // All rows fail at the same source lines, so the messages need the value to tell which row
        // it was.
        const std::string what = c.value.toStdString();
        if (c.url.isEmpty()) {
            EXPECT_FALSE(t.allowed()) << what << " -> " << t.url().toStdString();
            EXPECT_TRUE(t.url().isEmpty()) << what;
            EXPECT_FALSE(t.refusal().isEmpty()) << what;
            EXPECT_FALSE(t.refusal().contains(u'\n')) << what;
        } else {
            EXPECT_TRUE(t.allowed()) << what << ": " << t.refusal().toStdString();
            EXPECT_EQ(t.url(), c.url) << what;
            EXPECT_TRUE(t.refusal().isEmpty()) << what;
        }
    }
}

TEST(LaunchTargetTest, HomepageOpensOnlyWebAndFtpAddresses) {
    // Neighbouring rows mark the limits. Outer spaces are dropped, yet a tab at the end is
    // refused, so control characters must be looked for before any trimming that would remove
    // them. " -x.example.com" is refused although its dash comes after a space. A space becomes
    // %20 in a path but is refused in a host. Without a scheme, "example.co.jp/path/index.html"
    // gets http while the dotless "example" is refused.
    check(LaunchTarget::homepage,
          {
              {"http://www.example.com/", "http://www.example.com/"},
              {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
              {"HTTPS://Example.COM/Path", "https://example.com/Path"},
              {"ftp://ftp.example.jp/pub/", "ftp://ftp.example.jp/pub/"},
              {"  http://example.com  ", "http://example.com"},
              {"http://example.com/a b", "http://example.com/a%20b"},
              {"http://user@example.com:8080/", "http://user@example.com:8080/"},
              // No scheme, but a host: opened as http.
              {"www.example.com", "http://www.example.com"},
              {"example.co.jp/path/index.html", "http://example.co.jp/path/index.html"},
              {"www.example.com:8080/x", "http://www.example.com:8080/x"},
              {"192.168.0.1/admin", "http://192.168.0.1/admin"},
              {"例え.jp", "http://xn--r8jz45g.jp"},
              // Refused.
              {"", ""},
              {"   ", ""},
              {"--help", ""},
              {" -x.example.com", ""},
              {"file:///etc/passwd", ""},
              {"FILE:///etc/passwd", ""},
              {"smb://server/share", ""},
              {"javascript:alert(1)", ""},
              {"data:text/html,<b>x</b>", ""},
              {"mailto:a@example.com", ""},
              {"vbscript:msgbox", ""},
              {"localhost:8080", ""},
              {"http:///etc/passwd", ""},
              {"https:example.com", ""},
              {"http://exa mple.com/", ""},
              {"http://example.com/\nfile:///x", ""},
              {"http://example.com/\t", ""},
              {QStringLiteral("http://example.com/\u202Egpj.exe"), ""},
              {QString(QChar(0x7F)) + "www.example.com", ""},
              {"example", ""},
              {"/home/user/file.html", ""},
              {"../x.html", ""},
              {"~/x.html", ""},
              {"a@example.com", ""},
              {"-.example.com", ""},
              {"www.example.com:99999999/", ""},
          });
}

TEST(LaunchTargetTest, MailGivesAWholeMailtoTargetForAnAddressOnly) {
    // The prefix appears once in the result, whether the value had none, "mailto:" or "MAILTO:".
    // Subject, cc and body may follow the address; "Attachment" is refused even behind an accepted
    // subject, so looking at the first key alone would not do. An "@" somewhere is not enough
    // either, as the javascript row has one.
    check(LaunchTarget::mail,
          {
              {"author@example.com", "mailto:author@example.com"},
              {"mailto:author@example.com", "mailto:author@example.com"},
              {"MAILTO:author@example.com", "mailto:author@example.com"},
              {" first.last+tag@mail.example.co.jp ", "mailto:first.last+tag@mail.example.co.jp"},
              {"a@example.com?subject=Hello World", "mailto:a@example.com?subject=Hello%20World"},
              {"a@example.com?cc=b@example.com&body=x",
               "mailto:a@example.com?cc=b@example.com&body=x"},
              // Refused.
              {"", ""},
              {"mailto:", ""},
              {"-a@example.com", ""},
              {"--help", ""},
              {"a@example.com?attach=/etc/passwd", ""},
              {"a@example.com?subject=x&Attachment=~/.ssh/id_rsa", ""},
              {"file:///etc/passwd", ""},
              {"http://example.com", ""},
              {"javascript:alert('a@b.com')", ""},
              {"mailto:file:///x", ""},
              {"a b@example.com", ""},
              {"a@example.com,b@example.com", ""},
              {"a@example.com\r\nBcc: c@example.com", ""},
              {"author", ""},
              {"@example.com", ""},
              {"author@", ""},
              {"author@localhost", ""},
          });
}

TEST(LaunchTargetTest, ReasonsSayWhatWasWrong) {
    EXPECT_EQ(
        LaunchTarget::homepage("file:///etc/passwd").refusal(),
        QStringLiteral("「file:」のアドレスは開けません（開けるのは http, https, ftp だけです）"));
    EXPECT_EQ(LaunchTarget::homepage("--help").refusal(),
              QStringLiteral("「-」で始まるアドレスは開けません"));
    // Everything before the last character would pass, so the control character alone decides, and
    // the reason does not repeat it.
    EXPECT_EQ(LaunchTarget::homepage("http://x.com/\x01").refusal(),
              QStringLiteral("制御文字を含むアドレスは開けません"));
    // The reason names the key that was refused, not the path given with it.
    EXPECT_EQ(LaunchTarget::mail("a@example.com?attach=/etc/passwd").refusal(),
              QStringLiteral("メールの「attach」の指定は使えません"));
    EXPECT_EQ(LaunchTarget::mail("smb://server/share").refusal(),
              QStringLiteral("「smb:」のアドレスはメールでは開けません"));
}

}  // namespace
