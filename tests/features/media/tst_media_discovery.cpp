// Discovery results of the Home Media service: scan results as unsaved servers, WebDAV servers
// found through outside addresses, and the outside-address searches with their 120 s reuse on
// the manual clock (the detection itself replaced by a script).
#include "core/clock.h"
#include "features/media/media_source_service.h"
#include "fixtures/provider_fixture.h"
#include "support/server_harness.h"
#include "support/test_support.h"

#include <QtTest>

using namespace vexo;
using vexo::test::Outcome;

namespace {

// The service is one shared instance, so whatever it keeps from outside searches would carry over
// from one test function to the next; init() clears it for that reason.
MediaSourceService &svc() { return *MediaSourceService::instance(); }

// A report whose offer is `url` (open WebDAV); none for an empty url.
RemoteAccessReport offering(const QString &url, bool incomplete = false) {
    RemoteAccessReport r;
    // Set before the early return, so a report without an offer can be marked incomplete too.
    r.incomplete = incomplete;
    if (url.isEmpty())
        return r;
    const QUrl u(url);
    r.candidates << RemoteCandidate{u.host(), u.port(443), {RemoteSource::ptr}};
    // 207 is the Multi-Status answer of WebDAV; it makes the probe count as an open WebDAV server.
    r.probes << classifyDavProbe(u, 207, {});
    return r;
}

// Answers detections from a table, counting the runs and the hosts each was asked for.
struct ScriptedDetection {
    // Keyed by the inside host. A host missing here gets no report at all, which the tests keep
    // apart from a host with an empty report.
    QHash<QString, RemoteAccessReport> reports;
    QList<QStringList> runs;
    // Waits on Clock, so under a ManualClockScope a run stays unfinished until the test advances
    // the time.
    qint64 delayMs = 0;
    bool fail = false;

    void install() {
        // The lambda is a coroutine that reaches this object through its capture, so the object
        // has to outlive a run that is still waiting in the delay.
        MediaSourceService::detectOutside = [this](QStringList hosts, std::function<bool()>) -> QCoro::Task<QMap<QString, RemoteAccessReport>> {
            // Logged before the delay and the failure, so a run counts as soon as it starts,
            // whether it later finishes or throws.
            runs << hosts;
            if (delayMs > 0)
                co_await Clock::delay(delayMs);
            if (fail)
                throw std::runtime_error("detection failed");
            QMap<QString, RemoteAccessReport> out;
            for (const QString &h : hosts)
                if (reports.contains(h))
                    out.insert(h, reports.value(h));
            co_return out;
        };
    }
};

// An unfinished call and a finished one without an offer both give nullopt. done() is tested
// first, so value() is read only once the call has finished.
std::optional<QString> offerUrl(Outcome<std::optional<RemoteOffer>> &o) {
    if (!o.done() || !o.value())
        return std::nullopt;
    return o.value()->url.toString();
}

// The UDN can come from the server's description or from the SSDP answer; the two are separate so
// that a test can leave either one out.
LanMediaServer mediaServer(const QString &location, const QString &name, const QString &udn, std::optional<QString> ssdpUdn = {}) {
    LanMediaServer m;
    m.location = location;
    m.server.name = name;
    m.server.udn = udn;
    m.ssdpUdn = ssdpUdn;
    return m;
}

// Host and root are separate because they can differ: a server found through its outside address
// keeps its LAN host here while its root names the public host.
LanWebdav lanWebdav(const QString &host, const QString &root) {
    LanWebdav w;
    w.host = host;
    w.root = QUrl(root);
    return w;
}

}  // namespace

// The detection is a static function object that the tests replace. The real one is saved once
// before the first test and put back after each, even when a failed check returned early, so a
// script on a test's stack is not called after that test.
class TestMediaDiscovery : public QObject {
    Q_OBJECT

    std::function<QCoro::Task<QMap<QString, RemoteAccessReport>>(QStringList, std::function<bool()>)> m_realDetection;

private Q_SLOTS:
    void initTestCase() { m_realDetection = MediaSourceService::detectOutside; }
    void init() { svc().forgetOutsideForTest(); }
    void cleanup() { MediaSourceService::detectOutside = m_realDetection; }

    void connectionsFromScan() {
        LanScanResult scan;
        // The three servers cover the UDN cases: one with blanks around it, which are trimmed, an
        // empty one replaced by the SSDP value, and none at all. Their URLs cover an explicit port
        // and the defaults 80 and 443.
        scan.mediaServers = {mediaServer("http://192.168.1.7:8200/rootDesc.xml", "Living Room", " uuid:abc "),
                             mediaServer("http://192.168.1.8/desc.xml", "Attic", "", QString("uuid:from-ssdp")),
                             mediaServer("https://192.168.1.9/desc.xml", "Den", "")};
        scan.smbHosts = {LanSmbHost{"192.168.1.5", 445, QString("Living Room")}, LanSmbHost{"192.168.1.6", 445, std::nullopt}};
        scan.ftpHosts = {LanFtpHost{"192.168.1.5", 21, std::nullopt}};
        LanWebdav lan = lanWebdav("192.168.1.5", "http://192.168.1.5:5005/webdav");
        // This one has its root in the LAN and also knows an outside host; the next is the
        // reverse, with a LAN host and an outside root.
        lan.outsideHost = QString("nas.example.net");
        LanWebdav outside = lanWebdav("192.168.1.10", "https://files.example.org/");
        outside.fromOutside = true;
        outside.name = QString("Den");
        LanWebdav bare = lanWebdav("192.168.1.11", "http://192.168.1.11:8080");
        scan.webdav = {lan, outside, bare};

        const QList<MediaConnection> found = MediaSourceService::connectionsFromScan(scan);
        QCOMPARE(found.size(), 9);
        QStringList rows;
        QSet<QString> ids;
        for (const MediaConnection &c : found) {
            // One line per connection, so a mismatch prints readably. A missing optional shows as
            // "-", while an empty name leaves two blanks in a row.
            rows << QStringList{MediaSourceTypeX::wireName(c.type()), c.name(), c.host(), QString::number(c.port()), c.basePath().value_or("-"),
                                c.secure() ? "https" : "plain", c.udn().value_or("-"), c.descUrl().value_or("-")}
                        .join(' ');
            ids.insert(c.id());
            QVERIFY(c.secretRef().isEmpty());
            QCOMPARE(c.reach(), MediaReach::inside);
        }
        QCOMPARE(ids.size(), 9);
        // The order is by type, then as scanned. The https media server still reads "plain", its
        // scheme showing only in the description URL, and a WebDAV root without a path becomes
        // "/".
        QCOMPARE(rows, (QStringList{
                           "dlna Living Room 192.168.1.7 8200 - plain uuid:abc http://192.168.1.7:8200/rootDesc.xml",
                           "dlna Attic 192.168.1.8 80 - plain uuid:from-ssdp http://192.168.1.8/desc.xml",
                           "dlna Den 192.168.1.9 443 - plain - https://192.168.1.9/desc.xml",
                           "smb Living Room 192.168.1.5 445 - plain - -",
                           "smb  192.168.1.6 445 - plain - -",
                           "ftp  192.168.1.5 21 - plain - -",
                           "webdav  192.168.1.5 5005 /webdav plain - -",
                           "webdav Den files.example.org 443 / https - -",
                           "webdav  192.168.1.11 8080 / plain - -",
                       }));
        // The second host of a WebDAV server is remembered, so that saving either one counts.
        QCOMPARE(MediaSourceService::aliasOf(found[6]), std::optional<QString>("nas.example.net"));
        // Here the connection's own host is the public name, so the alias is the LAN host.
        QCOMPARE(MediaSourceService::aliasOf(found[7]), std::optional<QString>("192.168.1.10"));
        QCOMPARE(MediaSourceService::aliasOf(found[8]), std::nullopt);
        MediaConnection::Fields saved;
        saved.id = MediaConnection::newId();
        saved.type = MediaSourceType::webdav;
        // The saved server matches found[7] only through its alias, and its port 80 differs from
        // 443. found[7] still counts as saved, which leaves found[8] alone.
        saved.host = "192.168.1.10";
        saved.port = 80;
        QCOMPARE(MediaSourceService::notYetSaved({found[7], found[8]}, {MediaConnection(saved)}).size(), 1);
    }

    // Outside addresses of the scanned hosts: LAN servers learn their outside host, a host with
    // only an outside WebDAV address becomes a server of its own, each outside host once.
    void webdavFromOutside() {
        ScriptedDetection detection;
        detection.reports = {{"192.168.1.5", offering("https://nas.example.net/webdav/")},
                             {"192.168.1.9", offering("https://files.example.org:5006/dav/")},
                             {"192.168.1.1", offering("https://nas.example.net/")},
                             {"192.168.1.20", offering("https://other.example.org/")}};
        detection.install();
        LanScanResult scan;
        scan.mediaServers = {mediaServer("http://192.168.1.9:8200/rootDesc.xml", "Living Room", "uuid:a"),
                             mediaServer("http://nas.example.net:8200/rootDesc.xml", "Public", "uuid:b")};
        scan.smbHosts = {LanSmbHost{"192.168.1.5", 445, std::nullopt}};
        scan.webdav = {lanWebdav("192.168.1.5", "http://192.168.1.5:5005/")};
        // The two hosts without a service differ in their address: .1 is taken for a likely router
        // and asked, .20 is not.
        scan.hostsUp = {"192.168.1.1", "192.168.1.5", "192.168.1.9", "192.168.1.20"};

        Outcome<QList<LanWebdav>> withOutside(svc().withOutsideWebdav(scan));
        QVERIFY(withOutside.wait(vexo::test::kHangMs));
        const QList<LanWebdav> &list = withOutside.value();
        // The LAN server on .5 is extended in place and .9 is added; the offer of .1 repeats
        // nas.example.net and is dropped.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0].root, QUrl("http://192.168.1.5:5005/"));
        QCOMPARE(list[0].outsideHost, std::optional<QString>("nas.example.net"));
        QVERIFY(!list[0].fromOutside);
        QCOMPARE(list[1].host, QString("192.168.1.9"));
        QCOMPARE(list[1].root, QUrl("https://files.example.org:5006/dav/"));
        QVERIFY(list[1].fromOutside);
        // The new server takes its name from the media server on the same LAN host.
        QCOMPARE(list[1].name, std::optional<QString>("Living Room"));
        // One detection for the candidates (a public name is none), none for a host that is
        // neither a service host nor a likely router.
        QCOMPARE(detection.runs, (QList<QStringList>{{"192.168.1.9", "192.168.1.5", "192.168.1.1"}}));

        // A caller that has lost interest gets the list as it was, without a search.
        svc().forgetOutsideForTest();
        detection.runs.clear();
        // The results were forgotten just before, so the empty run list below shows that the
        // predicate stopped the search, not that an earlier result was reused.
        Outcome<QList<LanWebdav>> cancelled(svc().withOutsideWebdav(scan, [] { return true; }));
        QVERIFY(cancelled.wait(vexo::test::kHangMs));
        QCOMPARE(cancelled.value().size(), 1);
        QCOMPARE(cancelled.value()[0].outsideHost, std::nullopt);
        QVERIFY(detection.runs.isEmpty());
    }

    void findOutsideIsReusedFor120Seconds() {
        ManualClockScope time;
        ScriptedDetection detection;
        detection.reports = {{"192.168.1.5", offering("https://nas.example.net/webdav/")}};
        detection.install();

        // Hosts without a home address are never searched.
        for (const QString &host : {"nas.example.net", "93.184.216.34", "", "fe80::1"}) {
            // Such a host is not an error: the call finishes normally with no offer.
            Outcome<std::optional<RemoteOffer>> none(svc().findOutside(host));
            QVERIFY(none.wait(vexo::test::kHangMs));
            QVERIFY(!none.value());
        }
        QVERIFY(detection.runs.isEmpty());

        Outcome<std::optional<RemoteOffer>> first(svc().findOutside("192.168.1.5"));
        QVERIFY(first.wait(vexo::test::kHangMs));
        QCOMPARE(offerUrl(first), std::optional<QString>("https://nas.example.net/webdav/"));
        time.clock.advance(30000);
        Outcome<std::optional<RemoteOffer>> again(svc().findOutside("192.168.1.5"));
        QVERIFY(again.wait(vexo::test::kHangMs));
        QCOMPARE(offerUrl(again), offerUrl(first));
        QCOMPARE(detection.runs.size(), 1);

        // The third argument forces a new search although the kept result is only 30 s old.
        Outcome<std::optional<RemoteOffer>> fresh(svc().findOutside("192.168.1.5", {}, true));
        QVERIFY(fresh.wait(vexo::test::kHangMs));
        QCOMPARE(detection.runs.size(), 2);
        // The age counts from the forced search. At 149999 ms the first result would be past its
        // 120 s, so the reuse here shows that the newer one replaced it; one more millisecond
        // makes it exactly 120 s old and it expires.
        time.clock.advance(119999);
        Outcome<std::optional<RemoteOffer>> kept(svc().findOutside("192.168.1.5"));
        QVERIFY(kept.wait(vexo::test::kHangMs));
        QCOMPARE(detection.runs.size(), 2);
        time.clock.advance(1);
        Outcome<std::optional<RemoteOffer>> expired(svc().findOutside("192.168.1.5"));
        QVERIFY(expired.wait(vexo::test::kHangMs));
        QCOMPARE(detection.runs.size(), 3);
        QCOMPARE(offerUrl(expired), std::optional<QString>("https://nas.example.net/webdav/"));

        // A search with no offer is kept too; an incomplete or failed one is forgotten at once.
        detection.reports.insert("nas.local", RemoteAccessReport{});
        detection.reports.insert("192.168.1.6", offering("https://six.example.org/", true));
        for (int i = 0; i < 2; ++i) {
            Outcome<std::optional<RemoteOffer>> local(svc().findOutside("nas.local"));
            Outcome<std::optional<RemoteOffer>> cut(svc().findOutside("192.168.1.6"));
            QVERIFY(local.wait(vexo::test::kHangMs) && cut.wait(1000));
            QVERIFY(!local.value());
            QVERIFY(cut.value());  // the offer of an incomplete search still answers this call
        }
        // count() compares whole host lists, so this also shows that each of these searches asked
        // for one host only.
        QCOMPARE(detection.runs.count(QStringList{"nas.local"}), 1);
        QCOMPARE(detection.runs.count(QStringList{"192.168.1.6"}), 2);
        detection.fail = true;
        Outcome<std::optional<RemoteOffer>> failed(svc().findOutside("192.168.1.7"));
        QVERIFY(failed.wait(vexo::test::kHangMs));
        // The exception of the detection does not reach the caller, who sees a successful call
        // without an offer.
        QVERIFY(failed.ok() && !failed.value());
        Outcome<std::optional<RemoteOffer>> retried(svc().findOutside("192.168.1.7"));
        QVERIFY(retried.wait(vexo::test::kHangMs));
        QCOMPARE(detection.runs.count(QStringList{"192.168.1.7"}), 2);
    }

    void overlappingSearchesShareOneDetection() {
        ManualClockScope time;
        ScriptedDetection detection;
        // Holds each run open for 3 s of manual time, so the calls below overlap for certain.
        detection.delayMs = 3000;
        detection.reports = {{"192.168.1.5", offering("https://nas.example.net/")},
                             {"192.168.1.6", offering("https://six.example.org/")}};
        detection.install();
        Outcome<std::optional<RemoteOffer>> a(svc().findOutside("192.168.1.5"));
        Outcome<std::optional<RemoteOffer>> b(svc().findOutside("192.168.1.5"));
        // A prefetch skips the host being searched and runs once for the rest.
        svc().prefetchOutside({"192.168.1.5", "192.168.1.6", " ", "nas.example.net", "192.168.1.6"});
        Outcome<std::optional<RemoteOffer>> c(svc().findOutside("192.168.1.6"));
        // Turns the event loop without moving the clock: a call that did not wait for its
        // detection would be done by now.
        test::settle(20);
        QVERIFY(!a.done() && !b.done() && !c.done());
        time.clock.advance(3000);
        QVERIFY(a.wait(vexo::test::kHangMs) && b.wait(1000) && c.wait(1000));
        QCOMPARE(offerUrl(a), std::optional<QString>("https://nas.example.net/"));
        QCOMPARE(offerUrl(b), offerUrl(a));
        QCOMPARE(offerUrl(c), std::optional<QString>("https://six.example.org/"));
        // Three calls and a prefetch led to two runs.
        QCOMPARE(detection.runs, (QList<QStringList>{{"192.168.1.5"}, {"192.168.1.6"}}));

        // A prefetched host the run has no report for is searched again on the next request.
        detection.delayMs = 0;
        svc().prefetchOutside({"192.168.1.30", "192.168.1.6"});
        // The prefetch hands back nothing to wait for. It has to finish first, or the next call
        // could join its run instead of starting one.
        test::settle(20);
        Outcome<std::optional<RemoteOffer>> missing(svc().findOutside("192.168.1.30"));
        QVERIFY(missing.wait(vexo::test::kHangMs));
        QCOMPARE(detection.runs, (QList<QStringList>{{"192.168.1.5"}, {"192.168.1.6"}, {"192.168.1.30"}, {"192.168.1.30"}}));
    }

    // A real scan of a namespace LAN: an FTP server and a WebDAV server on 5005. The outside
    // search for the found host starts after the sweep and is reused when the scan ends.
    void discoverLanInANamespace() {
        QString why;
        auto pair = test::NetnsPair::create(&why);
        // Without the namespaces there is no LAN to scan, so the test is skipped with the reason
        // rather than failed.
        if (!pair)
            QSKIP(qPrintable(why));
        test::FtpServer ftp({.place = {.ns = &pair->b(), .address = pair->addressB()}});
        test::WebdavServer dav({.place = {.ns = &pair->b(), .address = pair->addressB(), .port = 5005}});
        QVERIFY2(ftp.start(), qPrintable(ftp.error()));
        QVERIFY2(dav.start(), qPrintable(dav.error()));
        QList<QStringList> runs;
        // Records the hosts and passes the call on to the real detection, so the search itself is
        // not scripted here.
        MediaSourceService::detectOutside = [this, &runs](QStringList hosts, std::function<bool()> cancelled) {
            runs << hosts;
            return m_realDetection(hosts, cancelled);
        };
        // The servers already run in the other namespace; from here on the scan sees the network
        // from the first one and has to reach them across the pair.
        test::NetnsScope in(pair->a());
        QVERIFY(in.ok());
        Outcome<QList<MediaConnection>> found(svc().discoverLan());
        QVERIFY(found.wait(vexo::test::kHangMs));
        QVERIFY2(found.ok(), qPrintable(found.errorText()));
        QStringList rows;
        for (const MediaConnection &c : found.value())
            rows << MediaSourceTypeX::wireName(c.type()) + ' ' + c.host() + ':' + QString::number(c.port()) + c.basePath().value_or(QString());
        // The WebDAV row ends in its base path "/", while the FTP connection has none.
        QCOMPARE(rows, (QStringList{"ftp " + pair->addressB() + ":21", "webdav " + pair->addressB() + ":5005/"}));
        // One run with one host, although that host offers two services and is needed both after
        // the sweep and at the end of the scan.
        QCOMPARE(runs, QList<QStringList>{{pair->addressB()}});
    }
};

QTEST_GUILESS_MAIN(TestMediaDiscovery)
#include "tst_media_discovery.moc"
