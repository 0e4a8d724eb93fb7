// Parsing a 1 MB document into the XML model, against two peers on the same bytes in the same
// run: libxml2's xmlReadMemory building (and freeing) its own tree, and expat alone (the same
// UTF-16 build, with handlers that do nothing). Each figure also counts the minor page faults of a
// parse, which show whether the heap gives its pages back between parses. Prints the figures and
// the model's ratios to both peers.
#define XML_UNICODE
#include <expat.h>

#include "CLBuffer.h"
#include "XMLDocumentParser.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <sys/resource.h>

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

long MinorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Counts the minor page faults of the iterations since `start`, per iteration.
void CountFaults(benchmark::State& state, long start)
{
    state.counters["faults"] =
        benchmark::Counter(static_cast<double>(MinorFaults() - start), benchmark::Counter::kAvgIterations);
}

void XMLCALL IgnoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL IgnoreEnd(void*, const XML_Char*) {}
void XMLCALL IgnoreText(void*, const XML_Char*, int) {}

void ExpatAlone(benchmark::State& state)
{
    const std::string& document = Document();
    const long faults = MinorFaults();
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
    CountFaults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

// Includes freeing the tree, as for the model.
void Libxml2Tree(benchmark::State& state)
{
    const std::string& document = Document();
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        xmlDocPtr tree = xmlReadMemory(document.data(), static_cast<int>(document.size()), "directory.xml",
                                       nullptr, XML_PARSE_NONET);
        if (tree == nullptr)
            state.SkipWithError("libxml2 rejected the document");
        benchmark::DoNotOptimize(xmlDocGetRootElement(tree));
        xmlFreeDoc(tree);
    }
    CountFaults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document.size()));
}

// Includes deleting the model, as every real use does.
void DocumentModel(benchmark::State& state)
{
    const CLBuffer buffer(Document().data(), Document().size());
    const long faults = MinorFaults();
    for (auto _ : state)
    {
        XMLDocument document;
        if (!XMLDocumentParser::Decode(buffer, document))
            state.SkipWithError("the document parser rejected the document");
        benchmark::DoNotOptimize(document.GetRootElement());
    }
    CountFaults(state, faults);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Document().size()));
}

// Keeps each benchmark's time per parse for the closing comparison: the median of the
// repetitions when there are several (--benchmark_repetitions), else the one run.
class ComparingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred)
                continue;
            const std::string& name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[name] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Iteration)
                milliseconds[name] = run.GetAdjustedRealTime();
        }
    }
    double Milliseconds(const std::string& name) const
    {
        const auto median = medians.find(name);
        if (median != medians.end())
            return median->second;
        const auto single = milliseconds.find(name);
        return single != milliseconds.end() ? single->second : 0.0;
    }

private:
    std::map<std::string, double> milliseconds;
    std::map<std::string, double> medians;
};
} // namespace

int main(int argc, char** argv)
{
    xmlInitParser();
    benchmark::RegisterBenchmark("ExpatAlone", &ExpatAlone)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Libxml2Tree", &Libxml2Tree)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("XMLDocumentParser", &DocumentModel)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double expat = reporter.Milliseconds("ExpatAlone");
    const double libxml2 = reporter.Milliseconds("Libxml2Tree");
    const double model = reporter.Milliseconds("XMLDocumentParser");
    if (expat <= 0 || libxml2 <= 0 || model <= 0)
        return 1;
    std::printf("document: %zu bytes\nexpat alone: %.3f ms per parse\nlibxml2 tree: %.3f ms per parse\n"
                "XMLDocumentParser: %.3f ms per parse\nratio (model / libxml2): %.2f\n"
                "ratio (model / expat): %.2f\n",
                Document().size(), expat, libxml2, model, model / libxml2, model / expat);
    return 0;
}
