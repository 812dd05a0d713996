// Background pictures: decoding (and refusing) JPEG files, the stretch's exact pixel mapping,
// the crop, the acceptance test of background files, the start-up decision row by row, and the
// wizard's stored choice.
#include "backgrounds/Background.h"
#include "io/Faults.h"
#include "shell/DUZodu.h"
#include "support/RecordingLayer.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace snipwell {
namespace {

using test::Bytes;
using Lines = std::vector<std::string>;

// A picture whose every pixel tells its position: red = x, green = y, blue = a checksum.
Picture Numbered(int width, int height) {
  // Channels are uint8_t, so positions wrap past 255. The sizes used in these tests keep x and y
  // below 256, so every pixel stays distinct by position.
  Picture p;
  p.Width = width;
  p.Height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      p.Rgb.insert(p.Rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(x * 7 + y)});
  return p;
}

Picture Flat(int width, int height, uint8_t shade = 0x80) {
  Picture p;
  p.Width = width;
  p.Height = height;
  // Pixels are stored row by row, 3 bytes each, with every channel set to shade.
  p.Rgb.assign(static_cast<size_t>(width) * height * 3, shade);
  return p;
}

// A JPEG of the picture, made exactly `size` bytes long (when given) by a comment segment
// right after the start marker, which every decoder passes over.
Bytes Jpeg(const Picture &picture, size_t size = 0) {
  Bytes jpeg = EncodeJpeg(picture);
  if (size == 0)
    return jpeg;
  // The segment needs at least its 2 marker bytes and 2 length bytes, so size must exceed the
  // plain encoding by 4 or more.
  EXPECT_GE(size, jpeg.size() + 4) << "the picture encodes larger than wanted";
  const size_t segment = size - jpeg.size(); // marker (2) + length (2) + text
  // The length field counts itself but not the marker. For size 15000 and a 2000-byte encoding,
  // segment is 13000 and the field holds 12998, high byte first.
  Bytes comment = {0xFF, 0xFE, static_cast<uint8_t>((segment - 2) >> 8), static_cast<uint8_t>(segment - 2)};
  comment.resize(segment, 'x');
  // It is inserted after the first two bytes, the start-of-image marker.
  jpeg.insert(jpeg.begin() + 2, comment.begin(), comment.end());
  return jpeg;
}

TEST(Stretch, EachPixelComesFromTheRowAndColumnTheMappingNames) {
  for (const auto &[from, to] : std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>>{
           {{4, 2}, {7, 3}}, {{9, 5}, {4, 2}}, {{200, 150}, {577, 432}}, {{240, 180}, {17, 9}}}) {
    const Picture source = Numbered(from.first, from.second);
    const Picture result = Stretch(source, to.first, to.second);
    ASSERT_EQ(result.Width, to.first);
    ASSERT_EQ(result.Height, to.second);
    for (int y = 0; y < to.second; ++y)
      for (int x = 0; x < to.first; ++x) {
        // The source column is x * from / to in integer division. For 4 wide to 7, x = 5 takes
        // column 20 / 7 = 2; rows work the same way.
        const uint8_t *expected = source.Pixel(x * from.first / to.first, y * from.second / to.second);
        ASSERT_EQ(Bytes(result.Pixel(x, y), result.Pixel(x, y) + 3), Bytes(expected, expected + 3))
            << from.first << "x" << from.second << " -> " << to.first << "x" << to.second << " at " << x << "," << y;
      }
  }
}

TEST(Crop, CornersInEitherOrderAndEdgesInsideThePicture) {
  const Picture source = Numbered(40, 30);
  const struct {
    CropRect Asked;
    CropRect Taken;
  } cases[] = {
      {{10, 20, 15, 28}, {10, 20, 15, 28}},
      {{15, 28, 10, 20}, {10, 20, 15, 28}}, // second click above and left of the first
      {{-5, 25, 60, 40}, {0, 25, 40, 30}},  // clicks outside the picture
      {{10, 10, 10, 20}, {10, 10, 10, 20}}, // no width: nothing to take
  };
  for (const auto &c : cases) {
    // Corners are ordered and then clamped to the picture. The third case, from -5 to 60 across a
    // 40-wide picture, keeps 0 to 40 across and 25 to 30 down.
    const CropRect r = NormalizeCrop(c.Asked, source.Width, source.Height);
    EXPECT_EQ(std::tie(r.Left, r.Top, r.Right, r.Bottom),
              std::tie(c.Taken.Left, c.Taken.Top, c.Taken.Right, c.Taken.Bottom));
    const Picture cropped = Crop(source, c.Asked);
    ASSERT_EQ(cropped.Width, r.Right - r.Left);
    // A crop with no width counts as height 0, even though the asked rectangle has height.
    ASSERT_EQ(cropped.Empty() ? 0 : cropped.Height, r.Right > r.Left ? r.Bottom - r.Top : 0);
    for (int y = 0; y < cropped.Height; ++y)
      for (int x = 0; x < cropped.Width; ++x)
        ASSERT_EQ(Bytes(cropped.Pixel(x, y), cropped.Pixel(x, y) + 3),
                  Bytes(source.Pixel(r.Left + x, r.Top + y), source.Pixel(r.Left + x, r.Top + y) + 3));
  }
}

TEST(Jpeg, EncodesAndDecodesAndRefusesWhatIsNoPicture) {
  const Picture flat = Flat(64, 48, 0x40);
  // JPEG is lossy, so decoded values may lie up to 2 away from the flat shade.
  const Picture decoded = DecodeJpeg(Jpeg(flat));
  EXPECT_EQ(decoded.Width, 64);
  EXPECT_EQ(decoded.Height, 48);
  for (uint8_t value : decoded.Rgb)
    ASSERT_NEAR(value, 0x40, 2);

  Bytes truncated = Jpeg(Numbered(64, 48));
  truncated.resize(truncated.size() / 2);
  // A header that claims 60,000 x 60,000 pixels: refused before a pixel is allocated.
  Bytes huge = Jpeg(Flat(16, 16));
  // This scans for the start-of-frame marker FF C0. After it come 2 length bytes and 1 precision
  // byte, so offsets 5 to 8 from the marker hold height and width.
  for (size_t i = 0; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) { // start of frame: length, precision, height, width
      huge[i + 5] = 0xEA, huge[i + 6] = 0x60, huge[i + 7] = 0xEA, huge[i + 8] = 0x60;
      break;
    }
  const struct {
    const char *Label;
    Bytes Data;
    const char *Says;
  } bad[] = {
      {"a PNG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'}, "JPEG"},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, "JPEG"},
      {"empty", {}, "empty"},
      {"truncated", truncated, "decoded"},
      {"60000 x 60000", huge, "megapixels"},
  };
  // Each bad input must throw a PictureError whose message contains the given word; returning
  // normally counts as a failure.
  for (const auto &c : bad) {
    try {
      DecodeJpeg(c.Data);
      ADD_FAILURE() << c.Label << " was decoded";
    } catch (const PictureError &error) {
      EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << c.Label << ": " << error.what();
    }
  }
}

TEST(SetBg, OnlyA577By432JpegOfAtLeast15000BytesIsAccepted) {
  test::TempDir dir;
  const struct {
    const char *Label;
    Picture Image;
    size_t Size;
    bool Accepted;
  } cases[] = {
      {"15,000 bytes", Flat(577, 432), 15000, true},
      {"14,999 bytes", Flat(577, 432), 14999, false},
      {"578 wide", Flat(578, 432), 15000, false},
      {"431 high", Flat(577, 431), 15000, false},
  };
  for (const auto &c : cases) {
    const std::string path = dir.Write("bg.jpg", Jpeg(c.Image, c.Size));
    // The size is asserted so that a padding error is not mistaken for a refusal.
    ASSERT_EQ(std::filesystem::file_size(path), c.Size) << c.Label;
    const BackgroundFile file = SetBg(path);
    // The limits are exact: 15000 bytes passes and 14999 fails, and one pixel more width or one
    // less height fails.
    EXPECT_EQ(file.Accepted, c.Accepted) << c.Label;
    if (c.Accepted) {
      EXPECT_EQ(file.Image.Width, 577);
    }
  }
}

// The start-up decision, one row per case.
TEST(DecideBackground, EveryRowOfTheStartUpDecision) {
  test::TempDir dir;
  // good passes the acceptance test, small is a valid JPEG of the wrong size, and broken is 20000
  // bytes that are no picture.
  const std::string good = dir.Write("pics/good.jpg", Jpeg(Flat(577, 432), 16000));
  const std::string small = dir.Write("pics/small.jpg", Jpeg(Flat(300, 200)));
  dir.Write("none/readme.txt", {1});
  const std::string upper = dir.Write("fixed/UPPER.JPG", Jpeg(Flat(577, 432), 16000));
  const std::string jpeg = dir.Write("fixed/long.jpeg", Jpeg(Flat(577, 432), 16000));
  const std::string broken = dir.Write("fixed/broken.jpg", Bytes(20000, 'x'));
  const std::string refusal = BackgroundRefusal;

  using Shown = BackgroundShown;
  const struct {
    const char *Label;
    bool Disable, Use;
    WizardChoice Choice;
    // The random pick returns Pick modulo the count. With pics sorted as good.jpg then small.jpg,
    // pick 0 is the acceptable file and 1 the unacceptable one.
    size_t Pick; // index the random pick returns
    Shown Show;
    std::string Path;
    Lines Log;
    bool Check;
    bool Error;
  } cases[] = {
      {"disabled", true, true, {dir / "pics/", "", true, false}, 0, Shown::None, "", {}, false, false},
      {"backgrounds off", false, false, {dir / "pics/", "", true, false}, 0, Shown::BuiltIn, "", {}, true, false},
      {"random, acceptable pick", false, true, {dir / "pics", "", true, false}, 0, Shown::File, good, {}, true, false},
      {"random, unacceptable pick",
       false,
       true,
       {dir / "pics", "", true, false},
       1,
       Shown::BuiltIn,
       "",
       {refusal},
       true,
       false},
      {"random, no .jpg",
       false,
       true,
       {dir / "none", "", true, false},
       0,
       Shown::BuiltIn,
       "",
       {"No backgrounds found."},
       true,
       false},
      {"random, folder missing",
       false,
       true,
       {dir / "gone", "", true, false},
       0,
       Shown::BuiltIn,
       "",
       {dir / "gone", "Wrong backgrounds path."},
       true,
       false},
      {"random, folder empty",
       false,
       true,
       {"", "", true, false},
       0,
       Shown::BuiltIn,
       "",
       {"", "Wrong backgrounds path."},
       true,
       false},
      {"fixed, acceptable (.JPG)", false, true, {"", upper, false, true}, 0, Shown::File, upper, {}, true, false},
      {"fixed, .jpeg",
       false,
       true,
       {"", jpeg, false, true},
       0,
       Shown::BuiltIn,
       "",
       {"Background image does't exist"},
       true,
       false},
      {"fixed, missing",
       false,
       true,
       {"", dir / "fixed/gone.jpg", false, true},
       0,
       Shown::BuiltIn,
       "",
       {"Background image does't exist"},
       true,
       false},
      {"fixed, unacceptable", false, true, {"", small, false, true}, 0, Shown::BuiltIn, "", {refusal}, true, false},
      {"fixed, not a picture", false, true, {"", broken, false, true}, 0, Shown::BuiltIn, "", {}, false, true},
      {"neither", false, true, {dir / "pics/", good, false, false}, 0, Shown::BuiltIn, "", {}, true, false},
  };
  for (const auto &c : cases) {
    // Only names ending in lowercase .jpg are found, and the folder is not searched below its top
    // level.
    const auto find = [&](const std::string &folder) {
      Lines found;
      for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".jpg")
          found.push_back(e.path().string());
      std::sort(found.begin(), found.end()); // good.jpg, small.jpg
      return found;
    };
    const BackgroundDecision d =
        DecideBackground(c.Disable, c.Use, c.Choice, find, [&c](size_t count) { return c.Pick % count; });
    EXPECT_EQ(d.Show, c.Show) << c.Label;
    EXPECT_EQ(d.Path, c.Path) << c.Label;
    EXPECT_EQ(d.Log, c.Log) << c.Label;
    EXPECT_EQ(d.CheckVersion, c.Check) << c.Label;
    // Only the row with a file that is no picture expects an error text.
    EXPECT_EQ(!d.Error.empty(), c.Error) << c.Label << ": " << d.Error;
    if (c.Show == Shown::File) {
      EXPECT_EQ(d.Image.Width, 577) << c.Label;
    }
  }
}

TEST(FormShow, PicksFromThePicturesFolderAloneAndStoresTheWizardsChoice) {
  test::TempDir dir;
  const std::string good = dir.Write("pics/bg.JPG", Jpeg(Flat(577, 432), 16000));
  dir.Write("pics/deeper/other.jpg", Jpeg(Flat(577, 432), 16000));
  MemorySettingsStore store;
  store.WriteText(MainSettingsKey, "UseBackgrounds_Checked", "TRUE");
  // The folder is saved without its separator, and the choice is written as five keys.
  SaveWizardChoice(store, {dir / "pics", "", true, false}); // the folder without its separator
  EXPECT_EQ(store.Keys[BackgroundSettingsKey].size(), 5u);

  test::RecordingLayer layer;
  DUZodu snipwell(layer);
  snipwell.FormCreate({}, &store);
  std::vector<std::string> shown;
  // Each show makes its own random pick. With one picture at the folder's top level, every pick
  // must be that file.
  for (int i = 0; i < 5; ++i)
    snipwell.FormShow([&shown](const BackgroundDecision &d) { shown.push_back(d.Path); });
  // Only the folder's own picture is ever picked; the subfolder is not searched.
  EXPECT_EQ(shown, Lines(5, good));

  // The wizard opens with a preset folder when its own is gone.
  store.WriteText(BackgroundSettingsKey, "BgsPath_Text", dir / "gone");
  const auto choice = snipwell.BgChangeButClick("/opt/snipwell");
  ASSERT_TRUE(choice);
  // The wizard's folder becomes the folder passed in, with a separator added.
  EXPECT_EQ(choice->BgsPath, "/opt/snipwell/");
  // With backgrounds off, and then with the background disabled, the button returns nothing and
  // shows a message. The two messages must appear in that order.
  snipwell.Window.State.Options.UseBackgrounds = false;
  EXPECT_FALSE(snipwell.BgChangeButClick("/opt/snipwell"));
  snipwell.Window.State.Options.DisableBackground = true;
  EXPECT_FALSE(snipwell.BgChangeButClick("/opt/snipwell"));
  EXPECT_EQ(layer.Messages, (Lines{"Backgrounds are disabled", "Background is disabled"}));
}

TEST(WizardChoice, RadioButtonsRestoreAsRadioButtons) {
  const struct {
    const char *Random, *Fixed;
    bool RandomBgs, FixedBg;
  } cases[] = {{"TRUE", "FALSE", true, false},
               {"FALSE", "TRUE", false, true},
               {"TRUE", "TRUE", false, true},
               {"FALSE", "FALSE", false, false},
               {"maybe", "Y", false, true}};
  // If both are TRUE, the choice restores as fixed only. A value other than TRUE leaves RandomBgs
  // off, yet Y counts as checked for FixedBg, so the two keys are not read alike.
  for (const auto &c : cases) {
    MemorySettingsStore store;
    store.WriteText(BackgroundSettingsKey, "RandomBgs_Checked", c.Random);
    store.WriteText(BackgroundSettingsKey, "FixedBg_Checked", c.Fixed);
    const WizardChoice choice = RestoreWizardChoice(store);
    EXPECT_EQ(choice.RandomBgs, c.RandomBgs) << c.Random << "/" << c.Fixed;
    EXPECT_EQ(choice.FixedBg, c.FixedBg) << c.Random << "/" << c.Fixed;
  }
}

TEST(WritePictureFile, AFailedSaveLeavesTheOldFileWhole) {
  test::TempDir dir;
  const Bytes old = Jpeg(Flat(20, 20, 0x10));
  const std::string path = dir.Write("bg.jpg", old);
  // The hook fails every write step, so the save throws FileError. The old file must stay byte for
  // byte, and the folder must hold only that one entry, with no temporary left beside it.
  SetFaultHook([](IoStep step) { return step == IoStep::Write; });
  EXPECT_THROW(WritePictureFile(path, Jpeg(Flat(577, 432))), FileError);
  // Clearing the hook lets the second save succeed; ReadJpegSize then confirms the new 577-wide
  // picture replaced the old one.
  SetFaultHook({});
  EXPECT_EQ(test::ReadAll(path), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Folder()), {}), 1);
  WritePictureFile(path, Jpeg(Flat(577, 432)));
  EXPECT_EQ(ReadJpegSize(test::ReadAll(path)).Width, 577);
}

} // namespace
} // namespace snipwell
