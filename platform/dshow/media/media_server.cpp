// The media filters module's class table.
#include "platform/dshow/baseclasses/class_factory.h"
#include "platform/dshow/media/audio_encoder.h"
#include "platform/dshow/media/audio_record.h"
#include "platform/dshow/media/clip_filters.h"
#include "platform/dshow/media/mux_writer.h"
#include "platform/dshow/media/video_encoder.h"

// Maps each class ID of the module to the static function that creates its filter, for the
// DirectShow class factory, which looks the table up by its global name. One C++ class can serve
// two rows: the video encoder and the video decoder each have one creation function per codec
// choice.
CFactoryTemplate g_Templates[] = {
    {u"Multiplexer", &CLSID_MediaMuxWriter, media::CMuxWriter::CreateInstance, nullptr},
    {u"MPEG-4 Video Encoder", &CLSID_Mpeg4VideoEncoder, media::CVideoEncoder::CreateMpeg4, nullptr},
    {u"H.263 Video Encoder", &CLSID_H263VideoEncoder, media::CVideoEncoder::CreateH263, nullptr},
    {u"Audio Capture", &CLSID_AudioRecord, media::CAudioRecord::CreateInstance, nullptr},
    {u"Audio Encoder", &CLSID_MediaAudioEncoder, media::CAudioEncoder::CreateInstance, nullptr},
    {u"Media file Splitter", &CLSID_MediaFileSplitter, media::CSplitter::CreateInstance, nullptr},
    {u"MPEG-4 and H.263 Decoder", &CLSID_Mpeg4H263Decoder, media::CVideoDecoder::CreateMpeg4H263, nullptr},
    {u"H.264 Decoder", &CLSID_H264Decoder, media::CVideoDecoder::CreateH264, nullptr},
};
// Computed from the array, so a new row is counted without a second edit.
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
