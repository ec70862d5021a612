/*
 * Probes OpenGL by making a context on an offscreen surface and classifying its GL_RENDERER text;
 * ProbeOpenGlContext keeps the result of the first RunOpenGlProbe call.
 */
#include "Platform/OpenGlProbe.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

namespace D7XPlatform {

bool IsSoftwareRenderer(const QString& renderer)
{
    static const QStringList names = {QStringLiteral("llvmpipe"), QStringLiteral("softpipe"),
                                      QStringLiteral("swrast"), QStringLiteral("Software Rasterizer"),
                                      QStringLiteral("SwiftShader"), QStringLiteral("lavapipe")};
    for (const QString& name : names) {
        // The match is a substring search that ignores case, so any renderer text containing
        // "llvmpipe" counts as software.
        if (renderer.contains(name, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

OpenGlProbeResult RunOpenGlProbe()
{
    OpenGlProbeResult result;
    // Surfaces and contexts need a GUI application; without one the result stays Unavailable with
    // an empty renderer.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return result;
    QOffscreenSurface surface;
    surface.create();
    if (!surface.isValid())
        return result;
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface))
        return result;
    const auto* text = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    result.renderer = QString::fromLatin1(text ? text : "");
    context.doneCurrent();
    // A context was made, so the answer is Hardware unless the name matches a software rasteriser.
    result.support = IsSoftwareRenderer(result.renderer) ? OpenGlSupport::Software : OpenGlSupport::Hardware;
    return result;
}

OpenGlProbeResult ProbeOpenGlContext()
{
    // A static local is initialised only once, even when first calls run at the same time, so an
    // Unavailable first answer also stays for every later call.
    static const OpenGlProbeResult result = RunOpenGlProbe();
    return result;
}

} // namespace D7XPlatform
