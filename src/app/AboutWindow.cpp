// The about window.
#include "app/AboutWindow.h"

#include "app/AppLook.h"
#include "shell/WebAddresses.h"
#include "ui_AboutWindow.h"

#include <QUrl>

namespace snipwell::app {

TAboutWindow::TAboutWindow(const WebAddresses &web, std::function<void(const std::string &)> open, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      ui_(std::make_unique<Ui::TAboutWindow>()), open_(std::move(open)), forumThread_(web.ForumThread),
      makersSite_(web.MakersSite) {
  ui_->setupUi(this);
  // The dialog deletes itself when it closes, so a caller must not keep using or delete the
  // pointer afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  setFont(Tahoma());
  setFixedSize(452, 252);

  // The text as HTML, with the two addresses as links; everything else is escaped.
  QString html;
  // A line becomes a link only when its escaped text ends with one of the escaped addresses, e.g.
  // "My website: X" turns into "My website: <a href="X">X</a>"; the break gives each line one link
  // at most.
  for (const QString &line : Lines(web)) {
    QString shown = line.toHtmlEscaped();
    for (const std::string &address : {forumThread_, makersSite_}) {
      const QString a = QString::fromStdString(address).toHtmlEscaped();
      if (shown.endsWith(a)) {
        shown.chop(a.size());
        shown += QString("<a href=\"%1\">%1</a>").arg(a);
        break;
      }
    }
    html += shown + "<br>";
  }
  ui_->JvRichEdit1->setHtml(html);
  connect(ui_->JvRichEdit1, &QTextBrowser::anchorClicked, this, &TAboutWindow::JvRichEdit1URLClick);
  CentreOnScreen(*this);
}

TAboutWindow::~TAboutWindow() = default;

// The forum thread stands alone on its line, so the whole line becomes its link.
QStringList TAboutWindow::Lines(const WebAddresses &web) {
  return {"Snipwell 2.00",
          "",
          "Here goes some boring text about the app etc.. I'll do it someday!",
          "",
          "Feel free to leave a commnent about my app here:",
          "",
          QString::fromStdString(web.ForumThread),
          "",
          "My website: " + QString::fromStdString(web.MakersSite)};
}

// The clicked URL is matched against each stored address parsed as a QUrl; any other URL is
// ignored, and open_ gets the stored string rather than the URL's own encoding.
void TAboutWindow::JvRichEdit1URLClick(const QUrl &url) {
  // Only the addresses the window shows are opened, as they were given.
  for (const std::string &address : {forumThread_, makersSite_})
    if (QUrl(QString::fromStdString(address)) == url) {
      open_(address);
      return;
    }
}

} // namespace snipwell::app
