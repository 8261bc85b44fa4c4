/*
 * Lists a folder's result files by the raw bytes of their names, decodes those names for display,
 * and turns read failures into labelled lines in the window's language. listResultFiles uses
 * displayFileName for each entry's shown name. readErrorDetail uses it for the failing file, and
 * uses localizedFieldName and localizedReason for the position and the reason.
 */
#include "frontend/viewer_files.h"

#include <new>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <filesystem>

#include "formats/input_error.h"
#include "formats/shift_jis.h"
#include "frontend/reasons.h"

namespace velmora {

namespace {
// Gives the free functions below a tr() context of their own.
struct ViewerFiles {
    Q_DECLARE_TR_FUNCTIONS(velmora::ViewerFiles)
};
}  // namespace

QString displayFileName(const QByteArray& nameBytes) {
    // Stateless, so the whole name is judged at once; a single invalid byte sends the entire name
    // through Shift_JIS instead.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString name = utf8(nameBytes);
    if (!utf8.hasError()) return name;
    return QString::fromStdString(shiftJisToUtf8(nameBytes.toStdString()));
}

QList<ResultFileEntry> listResultFiles(const std::string& directory) {
    namespace fs = std::filesystem;
    QList<ResultFileEntry> entries;
    std::error_code error;
    // The error_code forms never throw: an unreadable folder or a failed step ends the loop with
    // whatever was gathered so far.
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().native();
        if (name.empty() || name.front() == '.') continue;
        // The extension in any case, as the list has always matched it.
        const QByteArray bytes = QByteArray::fromStdString(name);
        if (!bytes.toLower().endsWith(".ddat")) continue;
        std::error_code statusError;
        // status() follows links, so a link to a regular file is kept; a failed status counts as
        // not regular.
        if (!fs::is_regular_file(it->status(statusError))) continue;
        entries.push_back({displayFileName(bytes), bytes});
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ResultFileEntry& a, const ResultFileEntry& b) {
                         // Ties on the shown name, as when two different byte names decode alike,
                         // are ordered by their bytes so the list order is fixed.
                         return a.name < b.name || (a.name == b.name && a.nameBytes < b.nameBytes);
                     });
    return entries;
}

QString localizedFieldName(const std::string& field) {
    const QString text = QString::fromStdString(field);
    if (text == QStringLiteral("header")) return ViewerFiles::tr("見出し");
    if (text == QStringLiteral("central row (Y = 0)")) return ViewerFiles::tr("中心行（Y = 0）");
    // The result reader's name of a dose value: its place in the file, then
    // its component and bin.
    static const QRegularExpression doseValue(QStringLiteral(
        R"(^dose value ([0-9,]+) \((primary|scatter) x bin ([0-9]+), y bin ([0-9]+)\)$)"));
    // "dose value 16 (primary x bin 1, y bin 16)" gives 16, primary, 1 and 16; the place may carry
    // thousands commas.
    const QRegularExpressionMatch match = doseValue.match(text);
    if (match.hasMatch()) {
        const QString component = match.captured(2) == QStringLiteral("primary")
                                      ? ViewerFiles::tr("一次線線量")
                                      : ViewerFiles::tr("散乱線線量");
        return ViewerFiles::tr("線量値 %1 個目（%2、x ビン %3、y ビン %4）")
            .arg(match.captured(1), component, match.captured(3), match.captured(4));
    }
    return text;
}

QString readErrorDetail(const InputError& error) {
    QString detail = ViewerFiles::tr("ファイル: %1").arg(displayFileName(QByteArray::fromStdString(error.file())));
    QStringList where;
    if (error.line() > 0) where << ViewerFiles::tr("%1 行目").arg(error.line());
    if (!error.field().empty()) where << localizedFieldName(error.field());
    if (!where.isEmpty()) detail += u'\n' + ViewerFiles::tr("位置: %1").arg(where.join(ViewerFiles::tr("、")));
    detail += u'\n' + ViewerFiles::tr("理由: %1").arg(localizedReason(error.reason()));
    return detail;
}

QString readErrorDetail(const std::exception& error) {
    if (const auto* input = dynamic_cast<const InputError*>(&error)) return readErrorDetail(*input);
    // bad_alloc's what() text is left to the library, so a fixed English reason is passed instead.
    if (dynamic_cast<const std::bad_alloc*>(&error)) return ViewerFiles::tr("理由: %1").arg(localizedReason(std::string("not enough memory")));
    return ViewerFiles::tr("理由: %1").arg(localizedReason(std::string(error.what())));
}

}  // namespace velmora
