/*
 * Checks the component kit's widgets and image helpers with Qt Test, by sending them synthetic
 * input and measuring geometry, state, signals and pixels. Qt Test calls initTestCase once, which
 * installs the theme, then runs the other private slots as tests, with a _data slot feeding rows
 * to the test it is named after. Tests build their own widgets, so what they share is the theme
 * and application-wide state such as the global thread pool and the logging rules. Picture tests
 * judge a result against a second route to the same pixels or size: coverReference, a plain
 * QImageReader, or a CoverImage that was not prepared.
 */
#include "app/components/layouts.h"
#include "app/components/theme.h"
#include "app/components/tw_button.h"
#include "app/components/tw_containers.h"
#include "app/components/tw_input.h"
#include "app/components/tw_loading_icon.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QVBoxLayout>

// The component kit's states, measured on real widgets.
class TestKit : public QObject {
    Q_OBJECT

    static TWLoadingIcon* spinnerOf(TWButton* b) {
        // isVisibleTo(b) asks whether the icon would show once b does, so the answer does not
        // depend on b being on screen. An icon that exists but is hidden counts as no spinner.
        for (auto* s : b->findChildren<TWLoadingIcon*>())
            if (s->isVisibleTo(b))
                return s;
        return nullptr;
    }

    // The whole picture decoded at once and drawn as a cover anchored at the bottom centre: what
    // the cover image must look like, however it decodes.
    static QImage coverReference(const QString& resource, QSize size) {
        // size() comes before read(), since the scaled size has to be set on the reader before it
        // decodes.
        QImageReader reader(resource);
        const QSize source = reader.size();
        // The larger ratio wins, so the picture fills both dimensions and overflows one of them. A
        // 1000x500 picture in 600x720 has ratios 0.6 and 1.44; at 1.44 it is drawn 1440x720.
        const qreal scale =
            qMax(qreal(size.width()) / source.width(), qreal(size.height()) / source.height());
        const QSizeF drawn(source.width() * scale, source.height() * scale);
        // The reader is never asked for more pixels than the file has; any enlargement is left to
        // the smooth painter transform below.
        reader.setScaledSize(drawn.toSize().boundedTo(source));
        QImage image(size, QImage::Format_RGB32);
        // A new QImage has uninitialised pixels, so it is filled before anything is drawn on it.
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Overflow is cut equally from left and right, but vertically from the top alone. The
        // 1440x720 example lands at x = (600 - 1440) / 2 = -420 and y = 0.
        p.drawImage(QRectF((size.width() - drawn.width()) / 2, size.height() - drawn.height(), drawn.width(),
                           drawn.height()),
                    reader.read());
        return image;
    }

    // Mean difference per channel (0-255) over the bottom half, where the picture has its detail.
    static double meanDifference(const QImage& a, const QImage& b) {
        double sum = 0;
        qint64 n = 0;
        // Coordinates come from a and are used on b as well, so both images must have the same
        // size; the caller compares sizes first.
        for (int y = a.height() / 2; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                sum += qAbs(qRed(p) - qRed(q)) + qAbs(qGreen(p) - qGreen(q)) + qAbs(qBlue(p) - qBlue(q));
                // Three channels are counted per pixel, which keeps the mean on the 0-255 scale: a
                // single pixel off by 3, 0 and 6 gives 9 / 3 = 3.
                n += 3;
            }
        return sum / double(n);
    }

private slots:
    void initTestCase() { tw::installTheme(); }

    // Column names and types must match the QFETCH lines of inactiveButtons. The button type
    // travels as an int, which needs no metatype registration, and is cast back there.
    void inactiveButtons_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("disabled");
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("spinner");
        QTest::addColumn<QColor>("text");
        QTest::newRow("primary active")
            << int(TWButtonType::primary) << false << false << false << QColor(Qt::white);
        QTest::newRow("primary disabled+loading")
            << int(TWButtonType::primary) << true << true << true << QColor(Qt::white);
        QTest::newRow("secondary loading")
            << int(TWButtonType::secondary) << false << true << true << QColor(Qt::white);
        QTest::newRow("secondary active")
            << int(TWButtonType::secondary) << false << false << false << tw::kNavy;
        // A loading select button differs from the other loading rows: it shows no spinner and
        // keeps its navy text, yet must still ignore the click.
        QTest::newRow("select loading") << int(TWButtonType::select) << false << true << false << tw::kNavy;
        QTest::newRow("select disabled")
            << int(TWButtonType::select) << true << false << false << tw::kInactiveGrey;
        QTest::newRow("link disabled")
            << int(TWButtonType::link) << true << false << false << tw::kInactiveGrey;
        QTest::newRow("link active") << int(TWButtonType::link) << false << false << false << tw::kLinkBlue;
    }

    void inactiveButtons() {
        QFETCH(int, type);
        QFETCH(bool, disabled);
        QFETCH(bool, loading);
        QFETCH(bool, spinner);
        QFETCH(QColor, text);
        // Declared before host, so the counter outlives the button whose callback refers to it;
        // host owns the button and deletes it.
        int pressed = 0;
        QWidget host;
        auto* b = new TWButton(
            QStringLiteral("Go"), TWButtonType(type), [&] { ++pressed; }, &host);
        b->setIconResource(QStringLiteral(":/assets/icons/icon_person.svg"));
        b->setDisabledState(disabled);
        b->setLoading(loading);
        host.resize(300, 60);
        b->resize(200, 44);
        host.show();
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        // The condition groups as (disabled || loading) ? 0 : 1, so either state alone is enough
        // to swallow the click.
        QCOMPARE(pressed, disabled || loading ? 0 : 1);
        QCOMPARE(spinnerOf(b) != nullptr, spinner);
        QCOMPARE(b->textColor(), text);
    }

    void busyIconFollowsTheTextSize() {
        TWButton b(QStringLiteral("Go"), TWButtonType::primary);
        // The icon is 1.2 times the text size: 18 gives 21.6 here, and 12 gives 14.4 after the
        // style change. QCOMPARE allows floating-point values a small relative tolerance.
        QCOMPARE(b.iconSize(), 18 * 1.2);
        b.setTextStyle(TWTextStyle{12, {}, {}});
        QCOMPARE(b.iconSize(), 14.4);
    }

    void twoLinksWithoutWidthSplitARow() {
        QWidget row;
        auto* layout = new QHBoxLayout(&row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* a = new TWButton(QStringLiteral("Sign up"), TWButtonType::link);
        auto* b = new TWButton(QStringLiteral("Forgot your password?"), TWButtonType::link);
        layout->addWidget(a);
        layout->addWidget(b);
        // With margins and spacing at zero the whole 400 pixels go to the two links, so an even
        // split is 200 each although their texts differ in length.
        row.resize(400, 44);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        QCOMPARE(a->width(), 200);
        QCOMPARE(b->width(), 200);
    }

    void emptyErrorTextTakesNoSpace() {
        QWidget column;
        auto* layout = new QVBoxLayout(&column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* top = new Spacing(10, 20);
        auto* error = new TWErrorText;
        auto* bottom = new Spacing(10, 20);
        layout->addWidget(top);
        layout->addWidget(error);
        layout->addWidget(bottom);
        // The stretch takes the spare height of the 200 pixel column. Without it the layout could
        // spread that height over the widgets and move bottom for reasons unrelated to the error
        // text.
        layout->addStretch(1);
        column.resize(200, 200);
        column.show();
        QVERIFY(QTest::qWaitForWindowExposed(&column));
        // 20 is the height of top alone, so the empty error text between the two adds nothing.
        QCOMPARE(bottom->y(), 20);
        error->setMessage(QStringLiteral("Incorrect email or password."));
        // The layout reacts to the new size through a posted event, so the position is polled
        // rather than read straight after setMessage.
        QTRY_VERIFY(bottom->y() > 20);
        error->setMessage(QString());
        QTRY_COMPARE(bottom->y(), 20);
    }

    void passwordNeverShowsItsCharacters() {
        TWInput field(TWInputType::password, QStringLiteral("Password"));
        field.resize(300, 56);
        field.show();
        QTest::keyClicks(field.lineEdit(), QStringLiteral("hunter2"));
        QCOMPARE(field.text(), QStringLiteral("hunter2"));
        QCOMPARE(field.lineEdit()->echoMode(), QLineEdit::Password);
        // One bullet (U+2022) per typed character: "hunter2" has seven. text() above still returns
        // the real characters.
        QCOMPARE(field.lineEdit()->displayText(), QString(7, QChar(0x2022)));
    }

    void enterSubmitsAndEveryChangeIsReported() {
        TWInput field(TWInputType::text, QStringLiteral("Your email"));
        int submits = 0;
        field.setOnSubmit([&] { ++submits; });
        QSignalSpy changes(&field, &TWInput::contentChanged);
        field.show();
        QTest::keyClicks(field.lineEdit(), QStringLiteral("ab"));
        // A lower bound, because one key may be reported more than once, for instance for the text
        // and for the cursor; what matters is that no change goes unreported.
        QVERIFY(changes.count() >= 2);
        const int before = int(changes.count());
        QTest::keyClick(field.lineEdit(), Qt::Key_Left); // moving the cursor counts too
        QVERIFY(changes.count() > before);
        QTest::keyClick(field.lineEdit(), Qt::Key_Return);
        QCOMPARE(submits, 1);
        field.setDisabledState(true);
        // Keys sent to a disabled field must leave the text as it was.
        QTest::keyClicks(field.lineEdit(), QStringLiteral("zz"));
        QCOMPARE(field.text(), QStringLiteral("ab"));
    }

    // A screen that goes while its first field has the focus (the sign-in form after a lost link):
    // the field hands the focus back as it is deleted, and its edit, losing it, may move its cursor
    // (clearing a selection does). That comes after the field itself is gone, so nothing the edit
    // signals then may reach the field.
    void aFieldThatGoesWithTheFocusSignalsNothing() {
        // As an event filter this runs before the edit handles its own focus loss, and returning
        // false lets that handling go on. It forces the cursor move that the test needs.
        struct MovesCursorOnFocusOut : QObject {
            bool eventFilter(QObject* watched, QEvent* event) override {
                if (event->type() == QEvent::FocusOut)
                    static_cast<QLineEdit*>(watched)->setCursorPosition(0);
                return false;
            }
        } movesCursor;
        QWidget window;
        auto* field = new TWInput(TWInputType::text, QStringLiteral("Your email"), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // Typing leaves the cursor after the 16th character, so the later jump to 0 is a real
        // move. In an empty field the cursor would already be at 0 and the edit would have nothing
        // to signal.
        QTest::keyClicks(field->lineEdit(), QStringLiteral("user@example.com"));
        field->lineEdit()->setFocus();
        QTRY_VERIFY(field->lineEdit()->hasFocus());
        field->lineEdit()->installEventFilter(&movesCursor);
        // Created after the typing, so the count covers the deletion alone.
        QSignalSpy changes(field, &TWInput::contentChanged);
        delete field;
        QCOMPARE(changes.count(), 0);
    }

    void spinnerTurnsCounterClockwiseOnlyWhileShown() {
        QWidget host;
        auto* icon = new TWLoadingIcon(36, tw::kNavy, &host);
        QVERIFY(!icon->isSpinning());
        host.show();
        QTRY_VERIFY(icon->isSpinning());
        // Qt's painter turns clockwise for positive angles, so a falling angle means
        // counter-clockwise. Polling gives the animation time to pass -1.
        QTRY_VERIFY(icon->angle() < -1);
        host.hide();
        // Checked without polling: the spinner has to stop within hide() itself, not at some later
        // turn of the event loop.
        QVERIFY(!icon->isSpinning());
    }

    void hoverRowLosesItsHighlightOnLeave() {
        QWidget host;
        auto* row = new HoverContainer(new QWidget, &host);
        row->resize(100, 40);
        host.resize(200, 100);
        host.show();
        // Enter and leave are sent by hand, so the result does not depend on where the real
        // pointer is; sendEvent delivers them before it returns.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(row, &enter);
        QVERIFY(row->isHovered());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(row, &leave);
        QVERIFY(!row->isHovered());
        QSignalSpy taps(row, &HoverContainer::tapped);
        // The highlight is already gone here, so this also shows that a tap does not depend on the
        // hover state.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(taps.count(), 1);
    }

    void cardHasItsFixedSize() {
        TWCard card(new QWidget);
        QCOMPARE(card.size(), QSize(445, 338));
    }
    // Only the visible part of the background is decoded, from the small rendering when it is
    // large enough; the window must show the same picture as a full decode, at any size and after
    // resizes that reuse or replace the decoded part.
    void coverImageShowsTheWholePictureAtAnySize() {
        const QString large = QStringLiteral(":/assets/tarnwick_background.jpg");
        CoverImage cover(large);
        cover.setSmallVariant(QStringLiteral(":/assets/tarnwick_background@1x.jpg"));
        // One CoverImage goes through all the sizes, so what it decoded for one can affect the
        // next. The list starts and ends at 600x720, which brings the first size back after larger
        // and smaller ones.
        for (const QSize size : {QSize(600, 720), QSize(640, 720), QSize(1100, 720), QSize(400, 300),
                                 QSize(1280, 800), QSize(2000, 500), QSize(600, 720)}) {
            cover.resize(size);
            // grab() paints the widget without showing it. The conversion gives both images the
            // same pixel format.
            const QImage shown = cover.grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), size);
            const double difference = meanDifference(shown, coverReference(large, size));
            // A small difference is allowed because the two sides may scale from different
            // renderings and so round pixels differently.
            QVERIFY2(difference < 3.0, qPrintable(QStringLiteral("%1x%2: mean difference %3")
                                                      .arg(size.width())
                                                      .arg(size.height())
                                                      .arg(difference)));
        }
    }

    // Decoded ahead for the size it gets, or for another one, the picture paints exactly as one
    // decoded at its first paint.
    void coverImagePreparedAheadPaintsTheSame_data() {
        QTest::addColumn<QSize>("preparedFor");
        QTest::addColumn<QSize>("shownAt");
        QTest::newRow("the size it gets") << QSize(600, 720) << QSize(600, 720);
        QTest::newRow("wider than it gets") << QSize(1280, 800) << QSize(600, 720);
        QTest::newRow("narrower than it gets") << QSize(600, 720) << QSize(1100, 720);
    }
    void coverImagePreparedAheadPaintsTheSame() {
        QFETCH(QSize, preparedFor);
        QFETCH(QSize, shownAt);
        // Each call builds its own CoverImage with the same settings, so the two pictures differ
        // in nothing but the prepare() call, which comes before the widget gets its size.
        const auto paint = [&](bool prepared) {
            CoverImage cover(QStringLiteral(":/assets/tarnwick_background.jpg"));
            cover.setSmallVariant(QStringLiteral(":/assets/tarnwick_background@1x.jpg"));
            cover.setBottomBand(39);
            cover.setBandMinimum(60);
            if (prepared)
                cover.prepare(preparedFor, cover.devicePixelRatioF());
            cover.resize(shownAt);
            return cover.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const QImage fresh = paint(false);
        QCOMPARE(fresh.size(), shownAt);
        // Unlike the comparison with coverReference, this one has no tolerance: a single differing
        // pixel fails.
        QCOMPARE(paint(true), fresh);
    }

    // A picture's size from its header is the size the toolkit reads: every bundled picture,
    // and JPEGs as other encoders write them (progressive, a comment before the frame, cut
    // short after the frame header, or not a JPEG at all).
    void imageSizeIsTheSizeTheToolkitReads() {
        QDirIterator bundled(QStringLiteral(":/assets"), QDirIterator::Subdirectories);
        int jpegs = 0;
        while (bundled.hasNext()) {
            const QString resource = bundled.next();
            if (!resource.endsWith(QLatin1String(".png")) && !resource.endsWith(QLatin1String(".jpg")))
                continue;
            // The bool adds 1 for a .jpg and 0 for a .png.
            jpegs += resource.endsWith(QLatin1String(".jpg"));
            QCOMPARE(tw::imageSize(resource), QImageReader(resource).size());
        }
        // Guards against an empty run: if the resources were not built in, the loop would compare
        // nothing and pass.
        QVERIFY(jpegs >= 2);

        QTemporaryDir dir;
        // Width and height differ, so swapping them would be noticed.
        QImage picture(321, 123, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const auto write = [&](const QString& name, bool progressive, const QString& comment) {
            QImageWriter writer(dir.filePath(name), "jpeg");
            writer.setProgressiveScanWrite(progressive);
            if (!comment.isEmpty())
                writer.setText(QStringLiteral("Description"), comment);
            QVERIFY(writer.write(picture));
        };
        write(QStringLiteral("baseline.jpg"), false, {});
        write(QStringLiteral("progressive.jpg"), true, {});
        // The long text pushes the frame header more than 3000 bytes into the file, so the size
        // cannot be found near the start.
        write(QStringLiteral("comment.jpg"), false, QString(3000, QLatin1Char('x')));
        for (const char* name : {"baseline.jpg", "progressive.jpg", "comment.jpg"})
            QCOMPARE(tw::imageSize(dir.filePath(QLatin1String(name))), QSize(321, 123));

        QFile whole(dir.filePath(QStringLiteral("comment.jpg")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        // FF C0 is the JPEG marker of a baseline frame, the segment that holds the picture's size.
        const qsizetype frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
        // Fails when the marker is missing, as indexOf then gives -1, and when it lies before the
        // end of the comment.
        QVERIFY(frame > 3000);
        QFile cut(dir.filePath(QStringLiteral("cut.jpg")));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Marker (2 bytes), length (2), precision (1), height (2) and width (2) take the first
        // nine bytes, so twelve keep the whole size while all the image data is gone.
        cut.write(bytes.left(frame + 12));
        cut.close();
        QCOMPARE(tw::imageSize(cut.fileName()), QSize(321, 123));
        QFile other(dir.filePath(QStringLiteral("other.jpg")));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // Three bytes: the start-of-image marker and the first byte of a next one, with no frame
        // to take a size from.
        other.write("\xff\xd8\xff");
        other.close();
        // The JPEG reader's complaint about it is expected here.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio.jpeg.warning=false"));
        // The expected value is whatever the toolkit answers, so the two must agree on failure as
        // well.
        QCOMPARE(tw::imageSize(other.fileName()), QImageReader(other.fileName()).size());
        QLoggingCategory::setFilterRules(QString());
    }

    // A picture read ahead on a worker is the picture read at once. A read that comes while the
    // pool is busy with other work reads the picture itself rather than wait behind that work.
    void imageReadAheadIsTheImageRead() {
        const QString icon = QStringLiteral(":/assets/icons/icon_bulb.png");
        const QString logo = QStringLiteral(":/assets/tarnwick_logo_white_on_dark.png");
        // Two null images compare equal, so a missing resource would let the comparisons below
        // pass without testing anything.
        for (const QString& resource : {icon, logo})
            QVERIFY(!QImageReader(resource).read().isNull());

        tw::prefetchImage(icon);
        // Lets the worker finish, so that the read below finds the picture ready.
        QThreadPool::globalInstance()->waitForDone();
        QCOMPARE(tw::readImage(icon), QImageReader(icon).read());
        // Taken by the first read: the next one reads anew.
        QCOMPARE(tw::readImage(icon), QImageReader(icon).read());

        QThreadPool* pool = QThreadPool::globalInstance();
        QSemaphore busy;
        QSemaphore release;
        // One blocking task per pool thread. With four threads, each task releases busy once and
        // then waits on release, so acquiring four from busy returns when all four are running.
        for (int i = 0; i < pool->maxThreadCount(); ++i)
            pool->start([&] {
                busy.release();
                release.acquire();
            });
        busy.acquire(pool->maxThreadCount());
        // No thread is free, so this read ahead stays queued behind the blocked tasks.
        tw::prefetchImage(logo);
        // The tasks are let go one line later, so a readImage that waited for the queued job would
        // hang here.
        QCOMPARE(tw::readImage(logo), QImageReader(logo).read());
        release.release(pool->maxThreadCount());
        // The tasks refer to the local semaphores, so the pool has to be empty before this
        // function returns.
        pool->waitForDone();
        QCOMPARE(tw::readImage(logo), QImageReader(logo).read());
    }
};

// Supplies a main() that creates the QApplication the widgets need. The moc output is included
// below because the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestKit)
#include "test_kit.moc"
