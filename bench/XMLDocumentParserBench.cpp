// Parsing a 1 MB document into the XML model, against expat alone (the same UTF-16 build, with
// handlers that do nothing) on the same bytes. Prints both figures and their ratio.
#define XML_UNICODE
#include <expat.h>

#include "CLBuffer.h"
#include "XMLDocumentParser.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace
{
// A corporate directory export: nested elements with attributes, escaped and non-ASCII text.
std::string MakeDocument(std::size_t minimumBytes)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<d:directory xmlns:d=\"urn:brevon:dir\" "
                       "name=\"corporate\">\n";
    for (int i = 0; text.size() < minimumBytes; ++i)
    {
        const std::string n = std::to_string(i);
        text += "  <d:contact d:id=\"" + n + "\" type=\"person\" updated=\"2024-05-0" +
                std::to_string(i % 9 + 1) +
                "\">\n    <name>M\xc3\xbcller &amp; S\xc3\xb6hne, J\xc3\xbcrgen " + n +
                "</name>\n    <phone kind=\"work\">+44 20 7946 " + n +
                "</phone>\n    <phone kind=\"mobile\">+44 "
                "7700 900" +
                n + "</phone>\n    <email>j" + n + "@example.com</email>\n    <note><![CDATA[Desk " + n +
                " <east wing>]]></note>\n  </d:contact>\n";
    }
    text += "</d:directory>\n";
    return text;
}

const std::string& Document()
{
    static const std::string document = MakeDocument(1024 * 1024);
    return document;
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

void ExpatAlone(benchmark::State& state)
{
    const std::string& document = Document();
    for (auto _ : state)
    {
        XML_Parser parser = XML_ParserCreate(nullptr);
        XML_SetElementHandler(parser, &IgnoreStart, &IgnoreEnd);
        XML_SetCharacterDataHandler(parser, &IgnoreText);
        const bool parsed =
            XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
        XML_ParserFree(parser);
        if (!parsed)
            state.SkipWithError("expat rejected the document");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

// Includes deleting the model, as every real use does.
void DocumentModel(benchmark::State& state)
{
    const CLBuffer buffer(Document().data(), Document().size());
    for (auto _ : state)
    {
        XMLDocument document;
        if (!XMLDocumentParser::Decode(buffer, document))
            state.SkipWithError("the document parser rejected the document");
        benchmark::DoNotOptimize(document.GetRootElement());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

// Keeps each benchmark's time per parse for the closing comparison.
class ComparingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                milliseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }
    std::map<std::string, double> milliseconds;
};
} // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("ExpatAlone", &ExpatAlone)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("XMLDocumentParser", &DocumentModel)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto expat = reporter.milliseconds.find("ExpatAlone");
    const auto model = reporter.milliseconds.find("XMLDocumentParser");
    if (expat == reporter.milliseconds.end() || model == reporter.milliseconds.end())
        return 1;
    std::printf("document: %zu bytes\nexpat alone: %.3f ms per parse\nXMLDocumentParser: %.3f ms per parse\n"
                "ratio (model / expat): %.2f\n",
                Document().size(), expat->second, model->second, model->second / expat->second);
    return 0;
}
