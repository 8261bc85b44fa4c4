/*
 * Turns the English reasons given by the file readers and the C library into the program's
 * Japanese texts, which the English catalogue can render again. localizedReason first compares a
 * reason with the C library's English text of each listed error number. It then tries the anchored
 * patterns of rules() in order, and the first match builds the text from its captures. A reason
 * matched by neither comes back unchanged. Both tables are built once, on first use.
 */
#include "frontend/reasons.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

#include <functional>
#include <vector>

namespace velmora {

namespace {

// Q_DECLARE_TR_FUNCTIONS gives this empty struct a tr() in the context "velmora::Reasons", the
// same context the QT_TRANSLATE_NOOP entries name, so all these texts share one catalogue context.
struct Reasons {
    Q_DECLARE_TR_FUNCTIONS(velmora::Reasons)
};

// The C library's text of an error number as the formats library gives it
// without a locale (the programs that share the readers run with English
// messages); a locale with translated system texts gives them already
// translated, and those stay as they are.
QString englishSystemText(int error) {
    // The C locale is created once and kept for the life of the process. strerror_l with it gives
    // the untranslated English text whatever locale the program runs in, and the readers' messages
    // are compared against that text.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return QString::fromLocal8Bit(::strerror_l(error, cLocale));
}

QString systemReason(const QString& text) {
    struct Known {
        int error;
        const char* japanese;
    };
    // Several numbers share one text (EMFILE and ENFILE, EBUSY and ETXTBSY, ENXIO and ENODEV). The
    // texts are only marked for extraction here; tr translates them at lookup time, under whatever
    // translators are installed then.
    static const Known known[] = {
        {ENOENT, QT_TRANSLATE_NOOP("velmora::Reasons", "ファイルまたはフォルダーがありません")},
        {EACCES, QT_TRANSLATE_NOOP("velmora::Reasons", "アクセスが許可されていません")},
        {EPERM, QT_TRANSLATE_NOOP("velmora::Reasons", "操作が許可されていません")},
        {EISDIR, QT_TRANSLATE_NOOP("velmora::Reasons", "フォルダーです")},
        {ENOTDIR, QT_TRANSLATE_NOOP("velmora::Reasons", "パスの途中がフォルダーではありません")},
        {ENOSPC, QT_TRANSLATE_NOOP("velmora::Reasons", "ディスクに空きがありません")},
        {EDQUOT, QT_TRANSLATE_NOOP("velmora::Reasons", "ディスク使用量の上限に達しました")},
        {EROFS, QT_TRANSLATE_NOOP("velmora::Reasons", "読み取り専用のファイルシステムです")},
        {EIO, QT_TRANSLATE_NOOP("velmora::Reasons", "入出力エラーです")},
        {ENAMETOOLONG, QT_TRANSLATE_NOOP("velmora::Reasons", "ファイル名が長すぎます")},
        {ELOOP, QT_TRANSLATE_NOOP("velmora::Reasons", "シンボリックリンクが多すぎます")},
        {EMFILE, QT_TRANSLATE_NOOP("velmora::Reasons", "開いているファイルが多すぎます")},
        {ENFILE, QT_TRANSLATE_NOOP("velmora::Reasons", "開いているファイルが多すぎます")},
        {EBUSY, QT_TRANSLATE_NOOP("velmora::Reasons", "使用中です")},
        {ETXTBSY, QT_TRANSLATE_NOOP("velmora::Reasons", "使用中です")},
        {EEXIST, QT_TRANSLATE_NOOP("velmora::Reasons", "すでに存在します")},
        {EXDEV, QT_TRANSLATE_NOOP("velmora::Reasons", "別のファイルシステムへは移動できません")},
        {ENOMEM, QT_TRANSLATE_NOOP("velmora::Reasons", "メモリーが足りません")},
        {EFBIG, QT_TRANSLATE_NOOP("velmora::Reasons", "ファイルが大きすぎます")},
        {ENXIO, QT_TRANSLATE_NOOP("velmora::Reasons", "デバイスがありません")},
        {ENODEV, QT_TRANSLATE_NOOP("velmora::Reasons", "デバイスがありません")},
        {EINVAL, QT_TRANSLATE_NOOP("velmora::Reasons", "引数が正しくありません")},
    };
    for (const Known& entry : known) {
        // The comparison needs the whole text to be equal, so a reason that adds anything to a
        // system text, such as a file name, is not matched here and falls through to the rules.
        if (text == englishSystemText(entry.error)) return Reasons::tr(entry.japanese);
    }
    return {};
}

// "a directory" ... as the readers name a file that is not a regular one.
QString fileKind(const QString& kind) {
    // The kinds must match the readers' exact wording. Any other kind, including "not a plain
    // file" from the first rule, becomes the general text.
    if (kind == QStringLiteral("a directory")) return Reasons::tr("フォルダー");
    if (kind == QStringLiteral("a FIFO (named pipe)")) return Reasons::tr("名前付きパイプ");
    if (kind == QStringLiteral("a character device")) return Reasons::tr("キャラクターデバイス");
    if (kind == QStringLiteral("a block device")) return Reasons::tr("ブロックデバイス");
    if (kind == QStringLiteral("a socket")) return Reasons::tr("ソケット");
    if (kind == QStringLiteral("a symbolic link")) return Reasons::tr("シンボリックリンク");
    return Reasons::tr("通常のファイルではないもの");
}

using Rule = std::pair<QRegularExpression, std::function<QString(const QRegularExpressionMatch&)>>;

const std::vector<Rule>& rules() {
    static const std::vector<Rule> table = [] {
        std::vector<Rule> r;
        auto add = [&r](const char* pattern, std::function<QString(const QRegularExpressionMatch&)> make) {
            // Each pattern is wrapped in ^(?:...)$, so it must cover the whole reason. The
            // non-capturing group keeps an alternative inside a pattern from escaping the anchors,
            // and leaves the capture numbers as written.
            r.emplace_back(QRegularExpression(QStringLiteral("^(?:") + QString::fromUtf8(pattern) +
                                              QStringLiteral(")$")),
                           std::move(make));
        };
        // Capture 2 is the optional tail. "is a directory, not a regular file" gives the short
        // text, while "...; it is not replaced" also says that nothing is replaced.
        add("is (a [^,]+|not a plain file), not a regular file(; it is not replaced)?", [](const auto& m) {
            return m.captured(2).isEmpty()
                       ? Reasons::tr("通常のファイルではなく、%1です").arg(fileKind(m.captured(1)))
                       : Reasons::tr("通常のファイルではなく、%1です。置き換えません").arg(fileKind(m.captured(1)));
        });
        add("the file is larger than ([0-9]+) MiB, far larger than any valid file of its kind; it is not read",
            [](const auto& m) {
                return Reasons::tr("ファイルが %1 MiB を超えています。この種類の正しいファイルよりはるかに大きいので読みません")
                    .arg(m.captured(1));
            });
        add("the file ends after ([0-9]+) lines; ([0-9]+) header lines are expected", [](const auto& m) {
            return Reasons::tr("ファイルが %1 行で終わっています。見出しは %2 行必要です").arg(m.captured(1), m.captured(2));
        });
        // [0-9,] admits a number with thousands separators, such as "65,536", which is passed
        // through as written.
        add("the line does not end within the first ([0-9,]+) bytes of the file; the header lines of a result file are about 30 bytes long",
            [](const auto& m) {
                return Reasons::tr("ファイルの最初の %1 バイトの中で行が終わっていません。結果ファイルの見出し行は約 30 バイトです")
                    .arg(m.captured(1));
            });
        add("the file ends here; ([0-9,]+) dose values are expected", [](const auto& m) {
            return Reasons::tr("ファイルがここで終わっています。線量値は %1 個必要です").arg(m.captured(1));
        });
        // The optional remark about single precision is matched but left out of the translation.
        add("\"(.*)\" is too large for a dose( \\(beyond single precision\\))?", [](const auto& m) {
            return Reasons::tr("「%1」は線量として大きすぎます").arg(m.captured(1));
        });
        add("\"(.*)\" is not a number", [](const auto& m) {
            return Reasons::tr("「%1」は数値ではありません").arg(m.captured(1));
        });
        add("\"(.*)\" is negative; a result file holds no negative dose", [](const auto& m) {
            return Reasons::tr("「%1」は負の値です。結果ファイルに負の線量はありません").arg(m.captured(1));
        });
        add("no primary dose on the central row, so there is no field to scale the colour bands to",
            [](const auto&) { return Reasons::tr("中心行に一次線線量がなく、色分けの基準にする照射野がありません"); });
        add("the file ends early: 9 header lines and 300 bin records are needed",
            [](const auto&) { return Reasons::tr("ファイルが途中で終わっています。見出し 9 行と 300 個のビンの行が必要です"); });
        // These bare rules match only when the reason is exactly that text. Because of the
        // anchors, "\"x\" is not a number" can only be taken by the quoted rule.
        add("must not be negative", [](const auto&) { return Reasons::tr("負の値は使えません"); });
        add("the intensities of the 300 bins must add up to a positive number",
            [](const auto&) { return Reasons::tr("300 個のビンの強度の合計が正の数になっていません"); });
        add("not a number", [](const auto&) { return Reasons::tr("数値ではありません"); });
        add("out of range: too large for a single-precision real",
            [](const auto&) { return Reasons::tr("範囲外です（単精度の実数には大きすぎます）"); });
        add("the name contains a line break", [](const auto&) { return Reasons::tr("名前に改行が含まれています"); });
        add("not enough memory", [](const auto&) { return Reasons::tr("メモリーが足りません"); });
        return r;
    }();
    return table;
}

}  // namespace

QString localizedReason(const QString& reason) {
    // System texts are tried first. A reason that is exactly a C library message never reaches the
    // patterns.
    if (const QString system = systemReason(reason); !system.isEmpty()) return system;
    for (const auto& [pattern, make] : rules()) {
        const QRegularExpressionMatch match = pattern.match(reason);
        if (match.hasMatch()) return make(match);
    }
    // Anything unmatched, including an empty reason, comes back as given, in English.
    return reason;
}

// The bytes are read as UTF-8 by QString::fromStdString.
QString localizedReason(const std::string& reason) { return localizedReason(QString::fromStdString(reason)); }

}  // namespace velmora
