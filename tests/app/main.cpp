// The window tests' program: `snipwell_app_tests CLASS [QtTest options]` runs one test class,
// without CLASS every class in turn.
#include "AppHarness.h"
#include "app/AppLook.h"

#include <QApplication>
#include <QTest>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  snipwell::app::SetUpApplication(app);
  const char *only = argc > 1 && argv[1][0] != '-' ? argv[1] : nullptr;
  // QtTest sees the program's name and the options after the class name.
  std::vector<char *> testArgs{argv[0]};
  for (int i = only != nullptr ? 2 : 1; i < argc; ++i)
    testArgs.push_back(argv[i]);

  int failures = 0;
  bool ran = false;
  for (auto &[name, factory] : snipwell::test::AppTests()) {
    if (only != nullptr && name != only)
      continue;
    ran = true;
    auto test = factory();
    failures += QTest::qExec(test.get(), static_cast<int>(testArgs.size()), testArgs.data());
  }
  if (!ran) {
    std::fprintf(stderr, "no test class named %s\n", only);
    return 2;
  }
  return failures == 0 ? 0 : 1;
}
