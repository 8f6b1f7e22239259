#pragma once
// A loopback quick-chart service for the chart viewer's tests: quote-sim's pages and
// images by default (its market knowing what the test installation's database
// lists, once told where that is), or a page or image body set by the test. Every
// request target is logged.
#include "tools/quote-sim/DemoMarket.h"
#include "tools/quote-sim/LoopbackHttp.h"
#include "tools/quote-sim/QuickChart.h"
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <string>

class ChartSite {
public:
    ChartSite()
        : server_([this](const loopback::HttpRequest& req, loopback::HttpResponse& res) { answer(req, res); })
    {
        server_.listen();
    }
    QString url() const { return "http://127.0.0.1:" + QString::number(server_.port()); }
    // The symbols of this database are known to quote-sim's market.
    void setDatabase(const QString& path) { market_.setDatabase(path.toStdString()); }
    const quotesim::QuickChartService& quickCharts() const { return sim_; }
    int port() const { return server_.port(); }

    void setPage(const std::string& body)
    {
        std::lock_guard<std::mutex> lock(mu_);
        page_ = body;
    }
    void setImage(const std::string& body, int status = 200)
    {
        std::lock_guard<std::mutex> lock(mu_);
        image_ = body;
        imageStatus_ = status;
    }
    // quote-sim's pages and images again.
    void reset()
    {
        std::lock_guard<std::mutex> lock(mu_);
        page_.reset();
        image_.reset();
    }
    QStringList targets() const
    {
        std::lock_guard<std::mutex> lock(mu_);
        return targets_;
    }

private:
    void answer(const loopback::HttpRequest& req, loopback::HttpResponse& res)
    {
        std::lock_guard<std::mutex> lock(mu_);
        targets_ << QString::fromStdString(req.target);
        if (req.path == "/quickchart/quickchart.asp" && page_) {
            res.contentType = "text/html";
            res.body = *page_;
        } else if (req.path == "/quickchart/chart.asp" && image_) {
            res.contentType = "image/png";
            res.status = imageStatus_;
            res.body = *image_;
        } else if (!sim_.handle(req, res)) {
            res.status = 404;
            res.body = "Not Found";
        }
    }

    mutable std::mutex mu_;
    QStringList targets_;
    std::optional<std::string> page_;
    std::optional<std::string> image_;
    int imageStatus_ = 200;
    quotesim::DemoMarket market_;
    quotesim::QuickChartService sim_{market_};
    loopback::HttpServer server_;   // last: stops before the rest goes
};
