#include "clip/LaunchTarget.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>
#include <optional>

namespace {

// Control characters, and the marks that reverse the order in which text is shown, so
// that what the user sees is what is opened.
bool hasControl(const QString& value) {
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        if (c.category() == QChar::Other_Control) return true;
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) return true;
    }
    return false;
}

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The scheme at the start of value (letters, digits, + - . after a first letter, then a
// colon), lower-cased; nothing when there is none.
std::optional<QString> schemeOf(const QString& value) {
    const qsizetype colon = value.indexOf(u':');
    if (colon <= 0 || !isAsciiLetter(value[0])) return std::nullopt;
    for (qsizetype i = 1; i < colon; ++i) {
        const QChar c = value[i];
        if (!isAsciiLetter(c) && !isAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return std::nullopt;
    }
    return value.left(colon).toLower();
}

// host[:port] with at least one dot, each label letters, digits and inner hyphens;
// letters beyond ASCII are allowed for internationalised names.
bool looksLikeHost(const QString& authority) {
    QString host = authority;
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0) {
        const QString port = authority.mid(colon + 1);
        if (port.isEmpty() || port.size() > 5) return false;
        for (const QChar c : port)
            if (!isAsciiDigit(c)) return false;
        host = authority.left(colon);
    }
    const QStringList labels = host.split(u'.');
    if (labels.size() < 2) return false;
    for (const QString& label : labels) {
        if (label.isEmpty() || label.size() > 63) return false;
        if (label.front() == u'-' || label.back() == u'-') return false;
        for (const QChar c : label) {
            const bool ok = c.unicode() < 0x80 ? isAsciiLetter(c) || isAsciiDigit(c) || c == u'-'
                                               : c.isLetterOrNumber();
            if (!ok) return false;
        }
    }
    return true;
}

// The part of a value without a scheme that names the host: up to the path, query or
// fragment.
QString authorityOf(const QString& value) {
    qsizetype stop = value.size();
    for (const QChar c : {u'/', u'?', u'#'}) {
        const qsizetype at = value.indexOf(c);
        if (at >= 0 && at < stop) stop = at;
    }
    return value.left(stop);
}

}  // namespace

LaunchTarget LaunchTarget::open(QString url) {
    LaunchTarget t;
    t.url_ = std::move(url);
    return t;
}

LaunchTarget LaunchTarget::refuse(QString reason) {
    LaunchTarget t;
    t.refusal_ = std::move(reason);
    return t;
}

LaunchTarget LaunchTarget::homepage(const QString& value) {
    if (hasControl(value)) return refuse(QStringLiteral("制御文字を含むアドレスは開けません"));
    const QString text = value.trimmed();
    if (text.isEmpty()) return refuse(QStringLiteral("ホームページのアドレスがありません"));
    if (text.startsWith(u'-')) return refuse(QStringLiteral("「-」で始まるアドレスは開けません"));

    QString candidate = text;
    const std::optional<QString> scheme = schemeOf(text);
    // example.com:8080/path reads like a scheme, but what follows the colon is a port.
    const bool hostWithPort = scheme && looksLikeHost(authorityOf(text));
    if (!scheme || hostWithPort) {
        if (!looksLikeHost(authorityOf(text)))
            return refuse(QStringLiteral("ホームページのアドレスの形式が正しくありません"));
        candidate = QStringLiteral("http://") + text;
    } else if (*scheme != u"http" && *scheme != u"https" && *scheme != u"ftp") {
        return refuse(QStringLiteral("「%1:」のアドレスは開けません（開けるのは http, https, "
                                     "ftp だけです）")
                          .arg(*scheme));
    }

    const QUrl url(candidate, QUrl::TolerantMode);
    if (!url.isValid() || url.host().isEmpty())
        return refuse(QStringLiteral("ホームページのアドレスの形式が正しくありません"));
    return open(url.toString(QUrl::FullyEncoded));
}

LaunchTarget LaunchTarget::mail(const QString& value) {
    if (hasControl(value)) return refuse(QStringLiteral("制御文字を含むアドレスは開けません"));
    QString text = value.trimmed();
    if (const std::optional<QString> scheme = schemeOf(text); scheme && *scheme == u"mailto")
        text = text.mid(7);
    if (text.isEmpty()) return refuse(QStringLiteral("メールアドレスがありません"));
    if (text.startsWith(u'-')) return refuse(QStringLiteral("「-」で始まるアドレスは開けません"));

    const qsizetype question = text.indexOf(u'?');
    const QString address = question < 0 ? text : text.left(question);
    const qsizetype at = address.lastIndexOf(u'@');
    if (const std::optional<QString> scheme = schemeOf(address);
        scheme && (at < 0 || address.indexOf(u':') < at))
        return refuse(QStringLiteral("「%1:」のアドレスはメールでは開けません").arg(*scheme));
    bool blank = false;
    for (const QChar c : address) blank = blank || c.isSpace();
    if (at <= 0 || at == address.size() - 1 || blank || address.contains(u',') ||
        !looksLikeHost(address.mid(at + 1)))
        return refuse(QStringLiteral("メールアドレスの形式が正しくありません"));

    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(address, QUrl::TolerantMode);
    if (question >= 0) {
        // Subject, body and copies only: some mail programs attach any file named in
        // the target.
        const QUrlQuery query(text.mid(question + 1));
        for (const auto& [key, unused] : query.queryItems()) {
            const QString name = key.toLower();
            if (name != u"subject" && name != u"body" && name != u"cc" && name != u"bcc")
                return refuse(QStringLiteral("メールの「%1」の指定は使えません").arg(key));
        }
        url.setQuery(query);
    }
    if (!url.isValid()) return refuse(QStringLiteral("メールアドレスの形式が正しくありません"));
    return open(url.toString(QUrl::FullyEncoded));
}
