#pragma once

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <QVector>

// A paint device that draws nothing and keeps what was painted on it, in device coordinates: the
// text items with their pen colour, the filled rectangles with their brush colour, the pictures
// and the ellipses. For asserting on what a delegate paints.
class PaintRecorder : public QPaintDevice
{
public:
    struct Text
    {
        QString text;
        QPointF position;
        QColor color;
    };
    struct Fill
    {
        QRectF rect;
        QColor color;
    };

    explicit PaintRecorder(const QSize& size) : m_size(size), m_engine(this) {}

    QPaintEngine* paintEngine() const override { return &m_engine; }

    QVector<Text> texts;
    QVector<Fill> fills;
    QVector<QRectF> pictures;
    QVector<QRectF> ellipses;

    QStringList Texts() const
    {
        QStringList all;
        for (const Text& text : texts)
            all.append(text.text);
        return all;
    }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric)
        {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine
    {
    public:
        explicit Engine(PaintRecorder* device) : QPaintEngine(QPaintEngine::AllFeatures), m_device(device) {}

        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        Type type() const override { return QPaintEngine::User; }
        void updateState(const QPaintEngineState& state) override
        {
            if (state.state() & QPaintEngine::DirtyTransform)
                m_transform = state.transform();
            if (state.state() & QPaintEngine::DirtyPen)
                m_pen = state.pen().color();
            if (state.state() & QPaintEngine::DirtyBrush)
                m_brush = state.brush().color();
        }
        void drawTextItem(const QPointF& position, const QTextItem& item) override
        {
            m_device->texts.append({item.text(), m_transform.map(position), m_pen});
        }
        void drawRects(const QRectF* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_device->fills.append({m_transform.mapRect(rects[i]), m_brush});
        }
        void drawRects(const QRect* rects, int count) override
        {
            for (int i = 0; i < count; ++i)
                m_device->fills.append({m_transform.mapRect(QRectF(rects[i])), m_brush});
        }
        void drawEllipse(const QRectF& rect) override
        {
            m_device->ellipses.append(m_transform.mapRect(rect));
        }
        void drawPixmap(const QRectF& rect, const QPixmap&, const QRectF&) override
        {
            m_device->pictures.append(m_transform.mapRect(rect));
        }
        void drawImage(const QRectF& rect, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
        {
            m_device->pictures.append(m_transform.mapRect(rect));
        }
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}

    private:
        PaintRecorder* m_device;
        QTransform m_transform;
        QColor m_pen;
        QColor m_brush;
    };

    QSize m_size;
    mutable Engine m_engine;
};
