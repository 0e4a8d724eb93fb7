#include "NullSoundCard.h"

#include <mediastreamer2/msfilter.h>
#include <mediastreamer2/mssndcard.h>
#include <mediastreamer2/msticker.h>

#include <cstring>

namespace sipua
{

namespace
{

struct NullReaderState
{
    int rate = 8000;
    int channels = 1;
    uint64_t startTime = 0;
    uint64_t samplesSent = 0;
};

void ReaderInit(MSFilter* filter)
{
    filter->data = new NullReaderState();
}

void ReaderUninit(MSFilter* filter)
{
    delete static_cast<NullReaderState*>(filter->data);
}

void ReaderPreprocess(MSFilter* filter)
{
    auto* state = static_cast<NullReaderState*>(filter->data);
    state->startTime = filter->ticker->time;
    state->samplesSent = 0;
}

// Ticker thread: emits as many silent samples as the clock says have elapsed.
void ReaderProcess(MSFilter* filter)
{
    auto* state = static_cast<NullReaderState*>(filter->data);
    uint64_t elapsedMs = filter->ticker->time - state->startTime;
    uint64_t due = elapsedMs * state->rate / 1000;
    if (due <= state->samplesSent)
        return;
    size_t samples = static_cast<size_t>(due - state->samplesSent);
    size_t bytes = samples * 2 * state->channels;
    mblk_t* block = allocb(bytes, 0);
    std::memset(block->b_wptr, 0, bytes);
    block->b_wptr += bytes;
    ms_queue_put(filter->outputs[0], block);
    state->samplesSent = due;
}

int ReaderSetRate(MSFilter* filter, void* arg)
{
    static_cast<NullReaderState*>(filter->data)->rate = *static_cast<int*>(arg);
    return 0;
}

int ReaderGetRate(MSFilter* filter, void* arg)
{
    *static_cast<int*>(arg) = static_cast<NullReaderState*>(filter->data)->rate;
    return 0;
}

int ReaderSetChannels(MSFilter* filter, void* arg)
{
    static_cast<NullReaderState*>(filter->data)->channels = *static_cast<int*>(arg);
    return 0;
}

int ReaderGetChannels(MSFilter* filter, void* arg)
{
    *static_cast<int*>(arg) = static_cast<NullReaderState*>(filter->data)->channels;
    return 0;
}

MSFilterMethod readerMethods[] = {{MS_FILTER_SET_SAMPLE_RATE, ReaderSetRate},
                                  {MS_FILTER_GET_SAMPLE_RATE, ReaderGetRate},
                                  {MS_FILTER_SET_NCHANNELS, ReaderSetChannels},
                                  {MS_FILTER_GET_NCHANNELS, ReaderGetChannels},
                                  {0, nullptr}};

// Writer: the same rate and channel state, discarding every block it receives.
void WriterProcess(MSFilter* filter)
{
    ms_queue_flush(filter->inputs[0]);
}

MSFilterDesc readerDesc = {MS_FILTER_PLUGIN_ID,
                           "ZsuaNullRead",
                           "Null sound card reader",
                           MS_FILTER_OTHER,
                           nullptr,
                           0,
                           1,
                           ReaderInit,
                           ReaderPreprocess,
                           ReaderProcess,
                           nullptr,
                           ReaderUninit,
                           readerMethods,
                           0};

MSFilterDesc writerDesc = {MS_FILTER_PLUGIN_ID,
                           "ZsuaNullWrite",
                           "Null sound card writer",
                           MS_FILTER_OTHER,
                           nullptr,
                           1,
                           0,
                           ReaderInit,
                           nullptr,
                           WriterProcess,
                           nullptr,
                           ReaderUninit,
                           readerMethods,
                           0};

MSFilter* CreateReader(MSSndCard* card)
{
    return CreateNullSoundReader(ms_snd_card_get_factory(card));
}

MSFilter* CreateWriter(MSSndCard* card)
{
    return CreateNullSoundWriter(ms_snd_card_get_factory(card));
}

void Detect(MSSndCardManager* manager);

MSSndCardDesc nullCardDesc = {"ZsuaNull", Detect,       nullptr,      nullptr, nullptr, nullptr, nullptr,
                              nullptr,    CreateReader, CreateWriter, nullptr, nullptr, nullptr, nullptr,
                              nullptr,    nullptr,      nullptr,      nullptr, nullptr};

void Detect(MSSndCardManager* manager)
{
    MSSndCard* card = ms_snd_card_new(&nullCardDesc);
    card->name = ms_strdup(kNullSoundCardName);
    card->capabilities = MS_SND_CARD_CAP_CAPTURE | MS_SND_CARD_CAP_PLAYBACK;
    ms_snd_card_manager_add_card(manager, card);
}

} // namespace

MSFilter* CreateNullSoundReader(MSFactory* factory)
{
    return ms_factory_create_filter_from_desc(factory, &readerDesc);
}

MSFilter* CreateNullSoundWriter(MSFactory* factory)
{
    return ms_factory_create_filter_from_desc(factory, &writerDesc);
}

void RegisterNullSoundCard(MSFactory* factory)
{
    ms_snd_card_manager_register_desc(ms_factory_get_snd_card_manager(factory), &nullCardDesc);
}

MSSndCard* FindNullSoundCard(MSFactory* factory)
{
    for (const bctbx_list_t* it = ms_snd_card_manager_get_list(ms_factory_get_snd_card_manager(factory)); it;
         it = it->next)
    {
        auto* card = static_cast<MSSndCard*>(it->data);
        if (card->desc == &nullCardDesc)
            return card;
    }
    return nullptr;
}

} // namespace sipua
