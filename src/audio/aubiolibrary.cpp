#include "audio/aubiolibrary.h"

#include <dlfcn.h>

#include <QFile>

#include <mutex>

namespace jdl {

namespace {

constexpr const char *kAubioLibrary = "libaubio.so.5";

// The library as last opened, and the name it is opened by (tests name one
// that is not there).
std::mutex g_libraryMutex;
QString g_libraryName;   // empty: kAubioLibrary
std::shared_ptr<const AubioLibrary> g_library;

std::shared_ptr<const AubioLibrary> openAubio(const QString &name)
{
    auto l = std::make_shared<AubioLibrary>();
    const QByteArray file = QFile::encodeName(name);
    void *handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);   // kept open to the exit
    if (!handle) {
        l->error = QStringLiteral("bibliothèque aubio introuvable (%1, paquet libaubio5)").arg(name);
        return l;
    }
#define JDL_AUBIO_RESOLVE(name_)                                                                           \
    l->name_ = reinterpret_cast<decltype(l->name_)>(dlsym(handle, #name_));                                \
    if (!l->name_ && l->error.isEmpty())                                                                   \
        l->error = QStringLiteral("bibliothèque aubio incomplète (%1 absent de %2, paquet libaubio5)")      \
                       .arg(QStringLiteral(#name_), name);
    JDL_AUBIO_FUNCTIONS(JDL_AUBIO_RESOLVE)
#undef JDL_AUBIO_RESOLVE
    return l;
}

} // namespace

std::shared_ptr<const AubioLibrary> aubioLibrary()
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    if (!g_library)
        g_library = openAubio(g_libraryName.isEmpty() ? QString::fromLatin1(kAubioLibrary) : g_libraryName);
    return g_library;
}

void setAubioLibraryName(const QString &name)
{
    std::lock_guard<std::mutex> lock(g_libraryMutex);
    g_libraryName = name;
    g_library.reset();
}

AubioTrackers::AubioTrackers(const AubioLibrary &library, int window, int hopSize, int rate) : lib(library)
{
    hop = lib.new_fvec(uint_t(hopSize));
    windowed = lib.new_fvec(uint_t(window));
    spectrum = lib.new_cvec(uint_t(window));
    fft = lib.new_aubio_fft(uint_t(window));
    tempo = lib.new_aubio_tempo("default", uint_t(window), uint_t(hopSize), uint_t(rate));
    tempoOut = lib.new_fvec(2);
    onset = lib.new_aubio_onset("specflux", uint_t(window), uint_t(hopSize), uint_t(rate));
    onsetOut = lib.new_fvec(1);
}

AubioTrackers::~AubioTrackers()
{
    if (onsetOut) lib.del_fvec(onsetOut);
    if (onset) lib.del_aubio_onset(onset);
    if (tempoOut) lib.del_fvec(tempoOut);
    if (tempo) lib.del_aubio_tempo(tempo);
    if (fft) lib.del_aubio_fft(fft);
    if (spectrum) lib.del_cvec(spectrum);
    if (windowed) lib.del_fvec(windowed);
    if (hop) lib.del_fvec(hop);
}

bool AubioTrackers::complete() const
{
    return hop && windowed && spectrum && fft && tempo && tempoOut && onset && onsetOut;
}

} // namespace jdl
