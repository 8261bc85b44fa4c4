<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>velmora::xtubex::SpectrumPlot</name>
    <message>
        <source>光子エネルギー（keV）</source>
        <translation>Photon energy (keV)</translation>
    </message>
    <message>
        <source>0.5 keV ビンあたりのフルエンス（最大のビンに対する %）</source>
        <translation>Fluence per 0.5 keV bin (% of peak)</translation>
    </message>
</context>
<context>
    <name>velmora::xtubex::XTubexWindow</name>
    <message>
        <source>管電圧</source>
        <translation>Tube voltage</translation>
    </message>
    <message>
        <source>ターゲット角</source>
        <translation>Anode angle</translation>
    </message>
    <message>
        <source>リプル</source>
        <translation>Ripple</translation>
    </message>
    <message>
        <source>Al フィルター</source>
        <translation>Al filter</translation>
    </message>
    <message>
        <source>Cu フィルター</source>
        <translation>Cu filter</translation>
    </message>
    <message>
        <source>追加フィルター</source>
        <translation>Extra filter</translation>
    </message>
    <message>
        <source>数値を入力して下さい。</source>
        <translation>Enter a number.</translation>
    </message>
    <message>
        <source>「%1」は数値ではありません。</source>
        <translation>&quot;%1&quot; is not a number.</translation>
    </message>
    <message>
        <source>厚さは負にできません。</source>
        <translation>Thickness must not be negative.</translation>
    </message>
    <message>
        <source>%1 は %2 から %3 %4 の範囲で入れて下さい。</source>
        <translation>%1 must be between %2 and %3 %4.</translation>
    </message>
    <message>
        <source>フィルターがビーム全体を吸収します。</source>
        <translation>The filtration absorbs the whole beam.</translation>
    </message>
    <message>
        <source>半価層が 1 km を超えます。</source>
        <translation>The half-value layer is beyond 1 km.</translation>
    </message>
    <message>
        <source>管電圧が TASMICS の表の範囲を超えています。</source>
        <translation>The tube voltage is above the TASMICS table.</translation>
    </message>
    <message>
        <source>スペクトルに光子がありません。</source>
        <translation>The spectrum holds no photons.</translation>
    </message>
    <message>
        <source>管球とフィルター</source>
        <translation>Tube and filtration</translation>
    </message>
    <message>
        <source>付加 Al</source>
        <translation>Added Al</translation>
    </message>
    <message>
        <source>付加 Cu</source>
        <translation>Added Cu</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>none</translation>
    </message>
    <message>
        <source>  厚さ</source>
        <translation>  thickness</translation>
    </message>
    <message>
        <source>付加フィルターは管球の 0.8 mm Be 窓に加わります。</source>
        <translation>Added filtration is on top of the 0.8 mm Be tube window.</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>%1 を作業フォルダーに書きます</source>
        <translation>Write %1 into the working directory</translation>
    </message>
    <message>
        <source>X-TUBEX について</source>
        <translation>About X-TUBEX</translation>
    </message>
    <message>
        <source>線質</source>
        <translation>Beam quality</translation>
    </message>
    <message>
        <source>平均エネルギー</source>
        <translation>Mean energy</translation>
    </message>
    <message>
        <source>100 cm での空気カーマ</source>
        <translation>Air kerma at 100 cm</translation>
    </message>
    <message>
        <source>第 1 / 第 2 半価層（Al）</source>
        <translation>HVL1 / HVL2 in Al</translation>
    </message>
    <message>
        <source>第 1 / 第 2 半価層（Cu）</source>
        <translation>HVL1 / HVL2 in Cu</translation>
    </message>
    <message>
        <source>%1 ～ %2 %3</source>
        <translation>%1 to %2 %3</translation>
    </message>
    <message>
        <source>入力を受け付けません。表示しているのは最後に正しかった入力のスペクトルです。</source>
        <translation>Input refused; the spectrum shown is for the last valid input.</translation>
    </message>
    <message>
        <source>スペクトルを計算できません: %1</source>
        <translation>No spectrum: %1</translation>
    </message>
    <message>
        <source>%1 を %2 に保存しました。</source>
        <translation>Saved %1 in %2.</translation>
    </message>
    <message>
        <source>保存できません: %1</source>
        <translation>Not saved: %1</translation>
    </message>
    <message>
        <source>&lt;h3&gt;X-TUBEX&lt;/h3&gt;&lt;p&gt;線量計算のためのタングステンターゲットの X 線スペクトルを &lt;tt&gt;%1&lt;/tt&gt; に書きます: 0.5 keV ビンごとのフルエンスを、最大のビンに対する % で表します。&lt;/p&gt;&lt;p&gt;&lt;b&gt;スペクトル:&lt;/b&gt; TASMICS &amp;ndash; A. M. Hernandez and J. M. Boone, &amp;ldquo;Tungsten anode spectral model using interpolating cubic splines: unfiltered x-ray spectra from 20 kV to 640 kV&amp;rdquo;, Med. Phys. 41(4), 042101 (2014). 1 kV ごとの列の間は線形に補間し、管球の窓は 0.8 mm Be です。&lt;/p&gt;&lt;p&gt;&lt;b&gt;照合とリプル:&lt;/b&gt; TASMIP &amp;ndash; J. M. Boone and J. A. Seibert, &amp;ldquo;An accurate method for computer-generating tungsten anode x-ray spectra from 30 to 140 kV&amp;rdquo;, Med. Phys. 24(11), 1661&amp;ndash;1670 (1997).&lt;/p&gt;&lt;p&gt;&lt;b&gt;ターゲット角:&lt;/b&gt; タングステン中のヒール効果の自己吸収の経験式（12&amp;deg; のターゲットを基準）。&lt;/p&gt;&lt;p&gt;&lt;b&gt;減弱:&lt;/b&gt; xraylib の全断面積。&lt;b&gt;空気カーマと半価層:&lt;/b&gt; NIST SRD 126 の乾燥空気の質量エネルギー吸収係数（Hubbell &amp;amp; Seltzer）。&lt;/p&gt;</source>
        <translation>&lt;h3&gt;X-TUBEX&lt;/h3&gt;&lt;p&gt;Tungsten-anode X-ray spectra for the dose simulation, written as &lt;tt&gt;%1&lt;/tt&gt;: fluence per 0.5 keV bin in percent of the largest bin.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Spectra:&lt;/b&gt; TASMICS &amp;ndash; A. M. Hernandez and J. M. Boone, &amp;ldquo;Tungsten anode spectral model using interpolating cubic splines: unfiltered x-ray spectra from 20 kV to 640 kV&amp;rdquo;, Med. Phys. 41(4), 042101 (2014). Linear interpolation between 1 kV columns; 0.8 mm Be tube window.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Cross-check and ripple:&lt;/b&gt; TASMIP &amp;ndash; J. M. Boone and J. A. Seibert, &amp;ldquo;An accurate method for computer-generating tungsten anode x-ray spectra from 30 to 140 kV&amp;rdquo;, Med. Phys. 24(11), 1661&amp;ndash;1670 (1997).&lt;/p&gt;&lt;p&gt;&lt;b&gt;Anode angle:&lt;/b&gt; empirical heel self-filtration in tungsten, referred to a 12&amp;deg; anode.&lt;/p&gt;&lt;p&gt;&lt;b&gt;Attenuation:&lt;/b&gt; xraylib total cross sections. &lt;b&gt;Air kerma and HVL:&lt;/b&gt; NIST SRD 126 mass energy-absorption coefficients of dry air (Hubbell &amp;amp; Seltzer).&lt;/p&gt;</translation>
    </message>
    <message>
        <source>X-TUBEX を起動できません: %1</source>
        <translation>X-TUBEX cannot start: %1</translation>
    </message>
</context>
</TS>
