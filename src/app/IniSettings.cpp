// The settings file: read through QSettings, written whole through a temporary file.
#include "app/IniSettings.h"

#include "app/AppDialogs.h"
#include "engine/OutputTransaction.h"
#include "io/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace snipwell::app {

namespace {

QString Key(const QString &section, const QString &name) {
  return section + '/' + name;
}

// Names written into the file as they are (QSettings would escape anything else).
bool PlainName(const QString &name) {
  static const QRegularExpression plain("^[A-Za-z0-9_.-]+$");
  return plain.match(name).hasMatch();
}

bool IsUtf8(const std::string &text) {
  return QString::fromUtf8(text).toUtf8().toStdString() == text;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The text between the quotes of a value: QSettings's reader turns it back into `text`, whose
// characters are UTF-8 text (bytes == false) or single bytes (bytes == true).
std::string Escaped(const std::string &text, bool bytes) {
  std::string out;
  bool afterHexEscape = false; // "\x41" followed by a hex digit would read as one number
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool control = u < 0x20 || u == 0x7F || (bytes && u >= 0x80);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
      afterHexEscape = false;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
      afterHexEscape = false;
    } else if (control || (afterHexEscape && IsHexDigit(c))) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
      afterHexEscape = true;
    } else {
      out += c;
      afterHexEscape = false;
    }
  }
  return out;
}

// A value as the core reads it: text, or the bytes of a "@ByteArray(...)"; nothing else.
std::optional<std::string> TextOf(const QVariant &value) {
  switch (value.typeId()) {
  case QMetaType::QString:
    return value.toString().toUtf8().toStdString();
  case QMetaType::QByteArray:
    return value.toByteArray().toStdString();
  default:
    return std::nullopt;
  }
}

// The reason a file cannot be written into folder.
QString FolderFailure(const QString &folder) {
  if (QFileInfo::exists(folder) && !QFileInfo(folder).isDir())
    return folder + " is not a folder";
  return "the folder " + folder + " cannot be created";
}

} // namespace

IniSettingsStore::IniSettingsStore(QString path) : path_(std::move(path)) {}

QString IniSettingsStore::DefaultPath() {
  QString folder = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
    folder = QDir::homePath() + "/.config";
  return QDir::cleanPath(folder + "/snipwell/snipwell.ini");
}

QString IniSettingsStore::Section(const std::string &key) {
  // A "/" would make QSettings read the value as a subgroup of the first part's section.
  return QString::fromUtf8(key).replace('/', '.');
}

std::string IniSettingsStore::IniValue(const std::string &text) {
  if (!IsUtf8(text))
    return "\"@ByteArray(" + Escaped(text, true) + ")\"";
  // A leading "@" marks a typed value; "@@" stands for the character itself.
  const std::string value = (text.rfind('@', 0) == 0 ? "@" : "") + Escaped(text, false);
  // Quotes where the reader would otherwise cut the text (a list at ",", spaces at the ends).
  const bool quoted =
      text.find_first_of(";,=#") != std::string::npos || (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  return quoted ? "\"" + value + "\"" : value;
}

std::optional<std::string> IniSettingsStore::Read(const std::string &key, const std::string &name) {
  QSettings file(path_, QSettings::IniFormat);
  return TextOf(file.value(Key(Section(key), QString::fromUtf8(name))));
}

void IniSettingsStore::Write(const std::string &key, const std::string &name, std::string line) {
  const QString section = Section(key), valueName = QString::fromUtf8(name);
  // The core's keys and names are plain words; anything else could not be read back.
  if (!PlainName(section) || !PlainName(valueName))
    throw std::invalid_argument("not a settings name: " + key + "/" + name);
  for (Pending &p : pending_)
    if (p.Section == section && p.Name == valueName) {
      p.Line = std::move(line);
      return;
    }
  pending_.push_back({section, valueName, std::move(line)});
}

void IniSettingsStore::WriteText(const std::string &key, const std::string &name, const std::string &text) {
  Write(key, name, IniValue(text));
}

void IniSettingsStore::WriteNumber(const std::string &key, const std::string &name, int64_t number) {
  Write(key, name, std::to_string(number));
}

void IniSettingsStore::Commit() {
  const std::vector<Pending> values = std::move(pending_);
  pending_.clear();
  const auto fail = [&](const QString &reason) {
    throw std::runtime_error(QString("Unable to save the settings to %1: %2").arg(path_, reason).toStdString());
  };
  const QString folder = QFileInfo(path_).absolutePath();
  if (!QDir().mkpath(folder))
    fail(FolderFailure(folder));
  // One save at a time, also between two instances.
  QLockFile lock(path_ + ".lock");
  if (!lock.tryLock(10000))
    fail("another program keeps it locked");

  // The sections of the file: what it holds now that reads back as text, with the new values
  // over it. The main window's and the wizard's sections come first; in a section, the values
  // written now come in the order they were written, the others after them.
  std::map<QString, std::vector<std::pair<QString, std::string>>> sections;
  const auto put = [&sections](const QString &section, const QString &name, std::string line) {
    auto &lines = sections[section];
    for (auto &[n, l] : lines)
      if (n == name) {
        l = std::move(line);
        return;
      }
    lines.emplace_back(name, std::move(line));
  };
  for (const Pending &p : values)
    put(p.Section, p.Name, p.Line);
  {
    QSettings file(path_, QSettings::IniFormat);
    QStringList keys = file.allKeys();
    keys.sort();
    for (const QString &key : keys) {
      const QStringList parts = key.split('/');
      if (parts.size() != 2 || !PlainName(parts[0]) || !PlainName(parts[1]))
        continue;
      const bool rewritten = std::any_of(values.begin(), values.end(),
                                         [&](const Pending &p) { return p.Section == parts[0] && p.Name == parts[1]; });
      if (rewritten)
        continue;
      if (const std::optional<std::string> text = TextOf(file.value(key)))
        put(parts[0], parts[1], IniValue(*text));
    }
  }
  std::vector<QString> order;
  for (const char *first : {MainSettingsKey, BackgroundSettingsKey})
    if (sections.count(Section(first)) != 0)
      order.push_back(Section(first));
  for (const auto &[section, lines] : sections)
    if (std::find(order.begin(), order.end(), section) == order.end())
      order.push_back(section);
  std::string text;
  for (const QString &section : order) {
    if (!text.empty())
      text += '\n';
    text += "[" + section.toStdString() + "]\n";
    for (const auto &[name, line] : sections[section])
      text += name.toStdString() + "=" + line + "\n";
  }

  try {
    auto output = OutputTransaction::NewFile(PathFromQt(path_), OutputTransaction::Commit::Replace);
    output->File().Write(text.data(), text.size());
    output->File().SetPermissions(NewFilePermissions());
    // The file is the only copy of the settings: on the disk before it takes the name.
    output->SyncBeforeRename();
    output->CommitOutput();
  } catch (const std::exception &error) {
    fail(QString::fromStdString(error.what()));
  }
}

} // namespace snipwell::app
