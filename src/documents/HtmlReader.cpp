/*
 * Turns the raw bytes of an HTML file into a Document. It picks a character set to hand the parser
 * and collects text and chapters through AppendHtmlText into a TextBuilder. Metadata is filled
 * from the page's head. A DocumentError from parsing is rethrown through damaged, tagged "HTML".
 */
#include "DocumentError.h"
#include "HtmlText.h"
#include "Readers.h"

#include <QStringDecoder>

namespace lumivox::documents {

namespace {

// The page's own encoding when it shows or names one; otherwise valid UTF-8 is UTF-8, anything
// else Windows-1252.
QByteArray encodingFor(const QByteArray& bytes) {
    // Decoding the whole buffer at once only serves to set hasError. A lone byte 0xE9 (a Latin-1
    // é) is invalid UTF-8, so the fallback becomes windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8(bytes);
    return PageEncoding(bytes, utf8.hasError() ? QByteArrayLiteral("windows-1252")
                                               : QByteArrayLiteral("UTF-8"));
}

} // namespace

Document ReadHtml(const QByteArray& bytes) {
    Document document;
    TextBuilder out;
    HtmlOptions options;
    options.encoding = encodingFor(bytes);
    HtmlHead head;
    try {
        head = AppendHtmlText(bytes, out, options);
    } catch (const DocumentError& e) {
        throw damaged(QStringLiteral("HTML"), e.reason());
    }
    document.text = std::move(out.text());
    document.chapters = std::move(out.chapters());
    document.metadata = {head.title, head.author, head.language, {}};
    // With no <title>, the first chapter's title names the document; chapters come from h1 to h3
    // headings.
    if (document.metadata.title.isEmpty() && !document.chapters.isEmpty())
        document.metadata.title = document.chapters.front().title;
    return document;
}

} // namespace lumivox::documents
