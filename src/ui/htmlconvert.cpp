/*
 * Turns the program's HTML dialect into Qt rich text in one pass over the tags. ConvertHtmlDialect
 * copies the text between tags unchanged and sends each tag either to the icon conversion or to
 * the colour conversion, which rewrites attributes first and CSS second.
 */
#include "ui/htmlconvert.h"

#include <QFile>
#include <QRegularExpression>

QString HtmlColor(COLORREF value)
{
    return colorFromColorRef(value).name(QColor::HexRgb);
}

QString HtmlEscape(const QString &text)
{
    QString out = text.toHtmlEscaped();
    // Must follow toHtmlEscaped, which would otherwise escape the ampersand of "&#39;" again.
    out.replace(u'\'', QStringLiteral("&#39;"));
    return out;
}

namespace {

COLORREF parseHex(const QString &digits)
{
    bool ok = false;
    const uint value = digits.toUInt(&ok, 16);
    // Drops the top byte: "FF0000FF" becomes 0x0000FF, which is red, "#ff0000". Unreadable digits
    // give black.
    return ok ? COLORREF(value & 0x00FFFFFF) : 0;
}

// color=0xBBGGRR, color="0xBBGGRR" and color='0xBBGGRR' in tag attributes.
QString convertAttributeColors(const QString &tag)
{
    // The back reference demands the same quote at both ends, or none; the result is always
    // quoted, so color=0x0000FF becomes color="#ff0000".
    static const QRegularExpression attr(
        QStringLiteral(R"((\b(?:color|bgcolor)\s*=\s*)(["']?)0x([0-9A-Fa-f]{1,8})\2)"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression css(
        QStringLiteral(R"((\b(?:color|background-color)\s*:\s*)0x([0-9A-Fa-f]{1,8}))"),
        QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype last = 0;
    auto it = attr.globalMatch(tag);
    while (it.hasNext()) {
        const auto m = it.next();
        out += tag.mid(last, m.capturedStart() - last);
        out += m.captured(1) + u'"' + HtmlColor(parseHex(m.captured(3))) + u'"';
        last = m.capturedEnd();
    }
    out += tag.mid(last);

    QString result;
    last = 0;
    // Works on the first pass's output. No quotes are added here, as they could end the
    // surrounding style attribute.
    auto it2 = css.globalMatch(out);
    while (it2.hasNext()) {
        const auto m = it2.next();
        result += out.mid(last, m.capturedStart() - last);
        result += m.captured(1) + HtmlColor(parseHex(m.captured(2)));
        last = m.capturedEnd();
    }
    result += out.mid(last);
    return result;
}

QString convertIcon(const QString &tag)
{
    // The name admits no dot or slash, so it cannot lead out of the icons folder.
    static const QRegularExpression name(QStringLiteral(R"(\bname\s*=\s*["']?([A-Za-z0-9_-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    const auto m = name.match(tag);
    if (!m.hasMatch())
        return QString();
    // Lower case because resource paths are case-sensitive: "WARNING" looks for
    // ":/icons/warning.png".
    const QString path = QStringLiteral(":/icons/%1.png").arg(m.captured(1).toLower());
    if (!QFile::exists(path))
        return QString();
    return QStringLiteral("<img src=\"%1\">").arg(path);
}

} // namespace

QString ConvertHtmlDialect(const QString &html)
{
    // A lone "<" is skipped: in "a < b <br>" only "<br>" matches. Colours written outside tags
    // stay as they are.
    static const QRegularExpression tagRe(QStringLiteral(R"(<[^<>]*>)"));
    static const QRegularExpression iconRe(
        QStringLiteral(R"(^<\s*icon\b)"), QRegularExpression::CaseInsensitiveOption);
    QString out;
    out.reserve(html.size() + 16);
    qsizetype last = 0;
    auto it = tagRe.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        const QString tag = m.captured(0);
        if (iconRe.match(tag).hasMatch())
            out += convertIcon(tag);
        else
            out += convertAttributeColors(tag);
        last = m.capturedEnd();
    }
    // The text after the last tag, or the whole input when it has none.
    out += html.mid(last);
    return out;
}
