#include "frontend/viewer_files.h"

#include <new>

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#include "formats/input_error.h"
#include "formats/shift_jis.h"

namespace velmora {

QString displayFileName(const QByteArray& nameBytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(nameBytes);
    if (!utf8.hasError()) return name;
    return QString::fromStdString(shiftJisToUtf8(nameBytes.toStdString()));
}

QList<ResultFileEntry> listResultFiles(const std::string& directory) {
    namespace fs = std::filesystem;
    QList<ResultFileEntry> entries;
    std::error_code error;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name.front() == '.') continue;
        // The extension in any case, as the list has always matched it.
        const QByteArray bytes = QByteArray::fromStdString(name);
        if (!bytes.toLower().endsWith(".ddat")) continue;
        std::error_code statusError;
        if (!fs::is_regular_file(it->status(statusError))) continue;
        entries.push_back({displayFileName(bytes), bytes});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ResultFileEntry& a, const ResultFileEntry& b) {
                         return a.name < b.name || (a.name == b.name && a.nameBytes < b.nameBytes);
                     });
    return entries;
}

QString japaneseFieldName(const std::string& field) {
    const QString text = QString::fromStdString(field);
    if (text == QStringLiteral("header")) return QStringLiteral("見出し");
    if (text == QStringLiteral("central row (Y = 0)")) return QStringLiteral("中心行（Y = 0）");
    // The result reader's name of a dose value: its place in the file, then
    // its component and bin.
    static const QRegularExpression doseValue(QStringLiteral(
        R"(^dose value ([0-9,]+) \((primary|scatter) x bin ([0-9]+), y bin ([0-9]+)\)$)"));
    const QRegularExpressionMatch match = doseValue.match(text);
    if (match.hasMatch()) {
        const QString component = match.captured(2) == QStringLiteral("primary")
                                      ? QStringLiteral("一次線線量")
                                      : QStringLiteral("散乱線線量");
        return QStringLiteral("線量値 %1 個目（%2、x ビン %3、y ビン %4）")
            .arg(match.captured(1), component, match.captured(3), match.captured(4));
    }
    return text;
}

QString readErrorDetail(const InputError& error) {
    QString detail = QStringLiteral("ファイル: ") + displayFileName(QByteArray::fromStdString(error.file()));
    QStringList where;
    if (error.line() > 0) where << QStringLiteral("%1 行目").arg(error.line());
    if (!error.field().empty()) where << japaneseFieldName(error.field());
    if (!where.isEmpty()) detail += QStringLiteral("\n位置: ") + where.join(QStringLiteral("、"));
    detail += QStringLiteral("\n理由: ") + QString::fromStdString(error.reason());
    return detail;
}

QString readErrorDetail(const std::exception& error) {
    if (const auto* input = dynamic_cast<const InputError*>(&error)) return readErrorDetail(*input);
    if (dynamic_cast<const std::bad_alloc*>(&error)) return QStringLiteral("理由: not enough memory");
    return QStringLiteral("理由: ") + QString::fromStdString(error.what());
}

}  // namespace velmora
