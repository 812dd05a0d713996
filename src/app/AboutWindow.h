// The about window: a few lines about the program with the forum thread and the maker's site
// as links.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QUrl;

namespace Ui {
class TAboutWindow;
}

namespace snipwell {
struct WebAddresses;
}

namespace snipwell::app {

class TAboutWindow final : public QDialog {
  Q_OBJECT
public:
  // web: the program's addresses, the only ones shown and the only ones open passes on.
  TAboutWindow(const WebAddresses &web, std::function<void(const std::string &)> open, QWidget *parent = nullptr);
  ~TAboutWindow() override;

  // The window's text, line by line.
  static QStringList Lines(const WebAddresses &web);

private:
  void JvRichEdit1URLClick(const QUrl &url);

  std::unique_ptr<Ui::TAboutWindow> ui_;
  std::function<void(const std::string &)> open_;
  std::string forumThread_, makersSite_;
};

} // namespace snipwell::app
