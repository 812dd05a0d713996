// The new-version check: reading the version document, and whole checks against a server of
// the test's own on 127.0.0.1 (redirections, time-outs, oversized and failed answers).
#include "net/CurlHttp.h"
#include "shell/DUZodu.h"
#include "support/LocalHttpServer.h"
#include "support/RecordingLayer.h"

#include <gtest/gtest.h>

namespace snipwell {
namespace {

using Lines = std::vector<std::string>;
using test::LocalHttpServer;

TEST(VersionDocument, IsReadLineByLine) {
  using Kind = VersionVerdict::Kind;
  // The first line decides the verdict: it is searched for "enabled" or "disabled" with case
  // counting, and a text after the comma becomes the notice, or else the whole line does. The
  // second line is the build, compared as text with 218, so "0218" and "218 " both count as new.
  // Lines break at LF, CR or CRLF, and anything from the third line on is ignored.
  const struct {
    const char *Label;
    std::string Body;
    Kind What;
    std::string Build, Notice;
  } cases[] = {
      {"latest", "enabled\r\n218\r\n", Kind::Latest, "218", ""},
      {"latest without a final break", "enabled\r\n218", Kind::Latest, "218", ""},
      {"lone LF and CR", "service enabled here\n218\rignored\n", Kind::Latest, "218", ""},
      {"newer", "enabled\r\n219\r\n", Kind::NewVersion, "219", ""},
      {"compared as text", "enabled\r\n0218\r\n", Kind::NewVersion, "0218", ""},
      {"trailing blank", "enabled\r\n218 \r\n", Kind::NewVersion, "218 ", ""},
      {"disabled with a notice", "disabled,Back soon, promise\r\n218\r\n", Kind::Disabled, "", "Back soon, promise"},
      {"disabled alone", "disabled\r\nx\r\n", Kind::Disabled, "", "disabled"},
      {"case counts", "ENABLED\r\n218\r\n", Kind::Nothing, "", ""},
      {"one line", "enabled\r\n", Kind::Unreadable, "", ""},
      {"empty", "", Kind::Unreadable, "", ""},
  };
  for (const auto &c : cases) {
    const VersionVerdict verdict = ReadVersionDocument(c.Body);
    EXPECT_EQ(verdict.What, c.What) << c.Label;
    EXPECT_EQ(verdict.Build, c.Build) << c.Label;
    EXPECT_EQ(verdict.Notice, c.Notice) << c.Label;
  }
}

// Uses a real curl client against the local server. Snipwell holds a pointer to Http, and both
// members are destroyed together when the fixture ends.
struct Check {
  test::RecordingLayer Layer;
  DUZodu Snipwell{Layer};
  CurlHttpClient Http;

  explicit Check(const std::string &documentUrl) {
    Snipwell.Http = &Http;
    Snipwell.Web.VersionDocument = documentUrl;
    // The check only runs while this option is set, so the fixture turns it on by default.
    Snipwell.Window.State.Options.CheckNewVer = true;
  }
  const Lines &Log() const { return Snipwell.Window.State.Memo1.Lines; }
};

// The handler ignores the request head and always answers 200 with the same body.
LocalHttpServer::Handler Serving(const std::string &body) {
  return [body](const std::string &) { return LocalHttpServer::Response(200, body); };
}

TEST(VersionCheck, TheLatestBuildIsLoggedAndTheRequestIsAsTheServerExpects) {
  LocalHttpServer server(Serving("enabled\r\n218\r\n"));
  Check check(server.Url("/apps/Snipwell/service.txt"));
  check.Snipwell.CheckNewVerMouseUp();
  EXPECT_EQ(check.Log(), (Lines{"Checking for new version..", "You have the latest version"}));
  EXPECT_TRUE(check.Layer.Events.empty());
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests()[0];
  // rfind starting at position 0 can only match at the very start, so this checks that the request
  // line opens the head.
  EXPECT_EQ(request.rfind("GET /apps/Snipwell/service.txt HTTP/1.0\r\n", 0), 0u) << request;
  EXPECT_NE(request.find("User-Agent: Mozilla/4.0 (compatible; ICS)\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"), std::string::npos)
      << request;
}

TEST(VersionCheck, ANewerBuildIsToldThenTheMakersSiteOpens) {
  LocalHttpServer server(Serving("enabled\n219"));
  Check check(server.Url("/service.txt"));
  check.Snipwell.CheckNewVerMouseUp();
  // Events records messages and opened addresses in one list, so this also checks that the message
  // comes before the site opens.
  EXPECT_EQ(check.Layer.Events,
            (Lines{"message: New version found! Build 219 is available", "open: " + check.Snipwell.Web.MakersSite}));
}

TEST(VersionCheck, ADisabledServiceShowsItsNotice) {
  LocalHttpServer server(Serving("disabled,The service rests today\r\n218\r\n"));
  Check check(server.Url("/service.txt"));
  check.Snipwell.CheckNewVerMouseUp();
  EXPECT_EQ(check.Layer.Events, Lines{"message: The service rests today"});
  // A disabled service adds no log line after the first one; only the message box shows the
  // notice.
  EXPECT_EQ(check.Log(), Lines{"Checking for new version.."});
}

TEST(VersionCheck, NothingHappensUnlessTheBoxIsChecked) {
  LocalHttpServer server(Serving("enabled\r\n218\r\n"));
  Check check(server.Url("/service.txt"));
  check.Snipwell.Window.State.Options.CheckNewVer = false;
  check.Snipwell.CheckNewVerMouseUp();
  EXPECT_TRUE(check.Log().empty());
  EXPECT_TRUE(server.Requests().empty());

  // The label toggles the box: switching it on checks at once, switching it off does not.
  check.Snipwell.Label2Click();
  EXPECT_TRUE(check.Snipwell.Window.State.Options.CheckNewVer);
  // One request here means Label2Click ran the check right away, after switching the option on.
  EXPECT_EQ(server.Requests().size(), 1u);
  check.Snipwell.Label2Click();
  EXPECT_FALSE(check.Snipwell.Window.State.Options.CheckNewVer);
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(VersionCheck, FailuresShowTheClientsReason) {
  // /hop/N redirects to /hop/N-1 until /hop/0, which serves the document.
  LocalHttpServer server([](const std::string &head) {
    const auto start = head.find("/hop/");
    if (start != std::string::npos) {
      // stoi reads the digits after "/hop/" and stops at the space before "HTTP/1.0". For example,
      // /hop/5 redirects five times (5 to 4 to 3 to 2 to 1 to 0), and the table expects that to
      // pass but six redirects to fail.
      const int hops = std::stoi(head.substr(start + 5));
      if (hops == 0)
        return LocalHttpServer::Response(200, "enabled\r\n218\r\n");
      return LocalHttpServer::Response(302, "", "Location: /hop/" + std::to_string(hops - 1) + "\r\n");
    }
    if (head.find("/silent") != std::string::npos)
      return std::string(); // never answers
    if (head.find("/huge") != std::string::npos)
      return LocalHttpServer::Response(200, "enabled\r\n218\r\n" + std::string(65 * 1024, 'x'));
    if (head.find("/elsewhere") != std::string::npos)
      return LocalHttpServer::Response(302, "", "Location: file:///etc/passwd\r\n");
    return LocalHttpServer::Response(404, "not here");
  });
  const struct {
    const char *Path;
    const char *Reason; // in the message box; nullptr: the check went through
  } cases[] = {
      {"/hop/5", nullptr}, {"/hop/6", "redirect"}, {"/silent", "timed out"}, {"/huge", "larger than 64 KiB"},
      {"/missing", "404"}, {"/elsewhere", "file"},
  };
  for (const auto &c : cases) {
    Check check(server.Url(c.Path));
    // A 500 ms total time-out makes the /silent case fail quickly; that connection's thread keeps
    // waiting until the server is destroyed.
    check.Http.TotalTimeout = std::chrono::milliseconds(500);
    check.Snipwell.CheckNewVerMouseUp();
    if (c.Reason == nullptr) {
      EXPECT_EQ(check.Log().back(), "You have the latest version") << c.Path;
      EXPECT_TRUE(check.Layer.Messages.empty()) << c.Path;
    } else {
      EXPECT_EQ(check.Log(), Lines{"Checking for new version.."}) << c.Path;
      ASSERT_EQ(check.Layer.Messages.size(), 1u) << c.Path;
      EXPECT_NE(check.Layer.Messages[0].find(c.Reason), std::string::npos) << c.Path << ": " << check.Layer.Messages[0];
      EXPECT_TRUE(check.Layer.OpenedUrls.empty()) << c.Path;
    }
    // The window stayed live while the request waited.
    EXPECT_GT(check.Layer.Pumps, 0) << c.Path;
  }
}

} // namespace
} // namespace snipwell
