#pragma once

#include <QString>

// What may be handed to the desktop for a homepage or a mail address. The values come
// from the table and so possibly from an imported file: only web and FTP addresses and
// mailto: targets pass, never an option, a local file, a share or a script.
class LaunchTarget {
  public:
    // A homepage: http, https or ftp; a value without a scheme that names a host
    // (www.example.com, example.co.jp/path) is taken as http, as the desktop shell does.
    static LaunchTarget homepage(const QString& value);
    // A mail address, or a mailto: target; the result is always a whole mailto: URL.
    static LaunchTarget mail(const QString& value);

    bool allowed() const { return refusal_.isEmpty(); }
    // The URL to open, fully encoded; empty when refused.
    const QString& url() const { return url_; }
    // One line in Japanese saying why the value is not opened; empty when allowed.
    const QString& refusal() const { return refusal_; }

  private:
    static LaunchTarget open(QString url);
    static LaunchTarget refuse(QString reason);

    QString url_;
    QString refusal_;
};
