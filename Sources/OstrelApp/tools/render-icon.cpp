// Draws the application's icon, an SVG, as the PNG files of the icon theme's fixed sizes:
//   ostrel-render-icon <icon.svg> <folder> <size>...
// writes <folder>/<size>x<size>/apps/<icon name>.png for each size, the name being the SVG's file
// name without ".svg". Run at build time; the install puts the files in the hicolor theme.
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: ostrel-render-icon <icon.svg> <folder> <size>...\n";
    return 2;
  }
  const std::filesystem::path svg = argv[1];
  const std::filesystem::path folder = argv[2];
  QSvgRenderer renderer(QString::fromStdString(svg.string()));
  if (!renderer.isValid()) {
    std::cerr << "ostrel-render-icon: " << svg << " is not an SVG image\n";
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    char* end = nullptr;
    const long size = std::strtol(argv[i], &end, 10);
    if (end == argv[i] || *end != '\0' || size < 1 || size > 1024) {
      std::cerr << "ostrel-render-icon: \"" << argv[i] << "\" is not a size from 1 to 1024\n";
      return 2;
    }
    const std::string pixels = std::to_string(size) + "x" + std::to_string(size);
    const auto out = folder / pixels / "apps" / (svg.stem().string() + ".png");
    std::error_code error;
    std::filesystem::create_directories(out.parent_path(), error);
    QImage image(static_cast<int>(size), static_cast<int>(size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      painter.setRenderHint(QPainter::Antialiasing);
      renderer.render(&painter);
    }
    if (error || !image.save(QString::fromStdString(out.string()), "PNG")) {
      std::cerr << "ostrel-render-icon: cannot write " << out << "\n";
      return 1;
    }
  }
  return 0;
}
