// scale_icon IN.png OUT.png SIZE: the product icon at another size for the icon theme,
// scaled smoothly (used by the build).
#include <cstdio>
#include <QImage>
#include <QString>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("usage: scale_icon IN.png OUT.png SIZE\n", stderr);
        return 2;
    }
    const QImage in(QString::fromLocal8Bit(argv[1]));
    const int size = QString::fromLatin1(argv[3]).toInt();
    if (in.isNull() || size < 1) {
        std::fprintf(stderr, "scale_icon: cannot read %s or bad size %s\n", argv[1], argv[3]);
        return 1;
    }
    const QImage out = in.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (!out.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "scale_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
