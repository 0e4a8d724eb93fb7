#include "TestSoundCards.h"

#include <mediastreamer2/msfileplayer.h>
#include <mediastreamer2/msfilerec.h>
#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>

#include <map>
#include <mutex>

#include "NullSoundCard.h"

namespace sipua
{

namespace
{

std::mutex cardsMutex;
std::vector<TestSoundCard> testCards;
std::map<std::string, int> writersOpened; // per card name

// Each writer of a card records to a file of its own: the record file with "-1.wav", "-2.wav" ...
// in place of its extension, in the order the writers are opened.
std::string NextRecording(const TestSoundCard& card)
{
    std::lock_guard<std::mutex> guard(cardsMutex);
    int number = ++writersOpened[card.name];
    std::string base = card.recordFile;
    std::size_t dot = base.rfind('.');
    if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
        base.erase(dot);
    return base + "-" + std::to_string(number) + ".wav";
}

const TestSoundCard* CardOf(MSSndCard* card)
{
    return static_cast<const TestSoundCard*>(card->data);
}

MSFilter* CreateReader(MSSndCard* card)
{
    const TestSoundCard* test = CardOf(card);
    if (test->refuses)
        return nullptr;
    MSFactory* factory = ms_snd_card_get_factory(card);
    if (test->playFile.empty())
        return CreateNullSoundReader(factory);
    MSFilter* player = ms_factory_create_filter(factory, MS_FILE_PLAYER_ID);
    if (!player)
        return nullptr;
    if (ms_filter_call_method(player, MS_FILE_PLAYER_OPEN, const_cast<char*>(test->playFile.c_str())) != 0)
    {
        ms_filter_destroy(player);
        return nullptr;
    }
    int loopPause = 0;
    ms_filter_call_method(player, MS_FILE_PLAYER_LOOP, &loopPause);
    ms_filter_call_method_noarg(player, MS_FILE_PLAYER_START);
    return player;
}

MSFilter* CreateWriter(MSSndCard* card)
{
    const TestSoundCard* test = CardOf(card);
    if (test->refuses)
        return nullptr;
    MSFactory* factory = ms_snd_card_get_factory(card);
    if (test->recordFile.empty())
        return CreateNullSoundWriter(factory);
    MSFilter* recorder = ms_factory_create_filter(factory, MS_FILE_REC_ID);
    if (!recorder)
        return nullptr;
    int rate = 8000;
    int channels = 1;
    ms_filter_call_method(recorder, MS_FILTER_SET_SAMPLE_RATE, &rate);
    ms_filter_call_method(recorder, MS_FILTER_SET_NCHANNELS, &channels);
    std::string path = NextRecording(*test);
    if (ms_filter_call_method(recorder, MS_FILE_REC_OPEN, const_cast<char*>(path.c_str())) != 0)
    {
        ms_filter_destroy(recorder);
        return nullptr;
    }
    ms_filter_call_method_noarg(recorder, MS_FILE_REC_START);
    return recorder;
}

void Uninit(MSSndCard* card)
{
    delete CardOf(card);
}

void Detect(MSSndCardManager* manager);

MSSndCardDesc testCardDesc = {"ZsuaTest", Detect,       nullptr,      nullptr, nullptr, nullptr, nullptr,
                              nullptr,    CreateReader, CreateWriter, Uninit,  nullptr, nullptr, nullptr,
                              nullptr,    nullptr,      nullptr,      nullptr, nullptr};

void Detect(MSSndCardManager* manager)
{
    for (const TestSoundCard& test : GetTestSoundCards())
    {
        MSSndCard* card = ms_snd_card_new(&testCardDesc);
        card->name = ms_strdup(test.name.c_str());
        card->data = new TestSoundCard(test);
        card->capabilities = (test.capture ? MS_SND_CARD_CAP_CAPTURE : 0) |
                             (test.playback ? MS_SND_CARD_CAP_PLAYBACK : 0) |
                             (test.hardware ? 0 : MS_SND_CARD_CAP_BUILTIN_ECHO_CANCELLER);
        ms_snd_card_manager_add_card(manager, card);
    }
}

} // namespace

void SetTestSoundCards(const std::vector<TestSoundCard>& cards)
{
    std::lock_guard<std::mutex> guard(cardsMutex);
    testCards = cards;
    writersOpened.clear();
}

std::vector<TestSoundCard> GetTestSoundCards()
{
    std::lock_guard<std::mutex> guard(cardsMutex);
    return testCards;
}

void RegisterTestSoundCards(MSFactory* factory)
{
    if (GetTestSoundCards().empty())
        return;
    MSSndCardManager* cards = ms_factory_get_snd_card_manager(factory);
    ms_snd_card_manager_register_desc(cards, &testCardDesc);
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(cards); it; it = it->next)
    {
        if (static_cast<MSSndCard*>(it->data)->desc == &testCardDesc)
            return;
    }
    // Registering a card type does not detect its cards.
    ms_snd_card_manager_reload(cards);
}

} // namespace sipua
