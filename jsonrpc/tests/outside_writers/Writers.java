// Incremental updates written by iText 5 and PDFBox 2, as signing
// products built on them write them. One run does every job given on the
// command line, in order (a job may read what an earlier one wrote):
//
//   java Writers KEYSTORE.p12 PASSWORD JOB...
//
// each JOB "operation|input|output|parameter". Operations:
//   itext-sign-invisible   a new invisible field named by the parameter
//   itext-sign-visible     a new visible field on page 1, named by the parameter
//   itext-sign-field       the existing empty field named by the parameter
//   itext-sign-da          a new invisible field, the AcroForm's DA set to the parameter first
//   itext-info             the document information's Title set to the parameter
//   itext-dss              validation data (the certificate) for every signature
//   itext-fill             the text field "NAME=VALUE" filled in
//   pdfbox-sign-field      the existing empty field named by the parameter
//                          ("NAME" or "NAME=x0,y0,x1,y1": its rectangle set first)
// A job that fails prints why and the run ends with status 1.
import com.itextpdf.text.Rectangle;
import com.itextpdf.text.pdf.AcroFields;
import com.itextpdf.text.pdf.PdfDictionary;
import com.itextpdf.text.pdf.PdfName;
import com.itextpdf.text.pdf.PdfReader;
import com.itextpdf.text.pdf.PdfSignatureAppearance;
import com.itextpdf.text.pdf.PdfStamper;
import com.itextpdf.text.pdf.PdfString;
import com.itextpdf.text.pdf.security.BouncyCastleDigest;
import com.itextpdf.text.pdf.security.DigestAlgorithms;
import com.itextpdf.text.pdf.security.LtvVerification;
import com.itextpdf.text.pdf.security.MakeSignature;
import com.itextpdf.text.pdf.security.PrivateKeySignature;
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.security.KeyStore;
import java.security.PrivateKey;
import java.security.Security;
import java.security.cert.Certificate;
import java.security.cert.X509Certificate;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Calendar;
import java.util.Collections;
import java.util.HashMap;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.interactive.digitalsignature.PDSignature;
import org.apache.pdfbox.pdmodel.interactive.form.PDAcroForm;
import org.apache.pdfbox.pdmodel.interactive.form.PDSignatureField;
import org.bouncycastle.cert.jcajce.JcaCertStore;
import org.bouncycastle.cms.CMSProcessableByteArray;
import org.bouncycastle.cms.CMSSignedDataGenerator;
import org.bouncycastle.cms.jcajce.JcaSignerInfoGeneratorBuilder;
import org.bouncycastle.jce.provider.BouncyCastleProvider;
import org.bouncycastle.operator.jcajce.JcaContentSignerBuilder;
import org.bouncycastle.operator.jcajce.JcaDigestCalculatorProviderBuilder;

public class Writers {
    static PrivateKey key;
    static Certificate[] chain;

    public static void main(String[] args) throws Exception {
        Security.addProvider(new BouncyCastleProvider());
        KeyStore store = KeyStore.getInstance("PKCS12");
        try (InputStream in = new FileInputStream(args[0])) {
            store.load(in, args[1].toCharArray());
        }
        String alias = store.aliases().nextElement();
        key = (PrivateKey) store.getKey(alias, args[1].toCharArray());
        chain = store.getCertificateChain(alias);
        for (int i = 2; i < args.length; ++i) {
            String[] job = args[i].split("\\|", -1);
            try {
                run(job[0], job[1], job[2], job.length > 3 ? job[3] : "");
            } catch (Exception e) {
                System.out.println(args[i] + ": " + e);
                e.printStackTrace(System.out);
                System.exit(1);
            }
        }
    }

    static void run(String operation, String input, String output, String parameter) throws Exception {
        switch (operation) {
            case "itext-sign-invisible": itextSign(input, output, parameter, null, false, null); break;
            case "itext-sign-visible":
                itextSign(input, output, parameter, new Rectangle(100, 600, 250, 660), false, null);
                break;
            case "itext-sign-field": itextSign(input, output, parameter, null, true, null); break;
            case "itext-sign-da": itextSign(input, output, "Changed", null, false, parameter); break;
            case "itext-info": itextInfo(input, output, parameter); break;
            case "itext-dss": itextDss(input, output); break;
            case "itext-fill": itextFill(input, output, parameter); break;
            case "pdfbox-sign-field": pdfboxSignField(input, output, parameter); break;
            default: throw new IllegalArgumentException("no operation " + operation);
        }
    }

    static void itextSign(String input, String output, String field, Rectangle visible, boolean existing,
                          String da) throws Exception {
        PdfReader reader = new PdfReader(input);
        try (FileOutputStream out = new FileOutputStream(output)) {
            PdfStamper stamper = PdfStamper.createSignature(reader, out, '\0', null, true);
            if (da != null) {
                PdfDictionary form = reader.getCatalog().getAsDict(PdfName.ACROFORM);
                form.put(PdfName.DA, new PdfString(da));
                stamper.markUsed(form);
            }
            PdfSignatureAppearance appearance = stamper.getSignatureAppearance();
            appearance.setReason("approved");
            appearance.setLocation("test");
            if (existing) {
                appearance.setVisibleSignature(field);
            } else if (visible != null) {
                appearance.setVisibleSignature(visible, 1, field);
            } else {
                appearance.setVisibleSignature(new Rectangle(0, 0, 0, 0), 1, field);
            }
            MakeSignature.signDetached(appearance, new BouncyCastleDigest(),
                                       new PrivateKeySignature(key, DigestAlgorithms.SHA256, "BC"), chain, null,
                                       null, null, 0, MakeSignature.CryptoStandard.CMS);
        }
    }

    static void itextInfo(String input, String output, String title) throws Exception {
        PdfReader reader = new PdfReader(input);
        try (FileOutputStream out = new FileOutputStream(output)) {
            PdfStamper stamper = new PdfStamper(reader, out, '\0', true);
            HashMap<String, String> info = reader.getInfo();
            info.put("Title", title);
            stamper.setMoreInfo(info);
            stamper.close();
        }
    }

    static void itextDss(String input, String output) throws Exception {
        PdfReader reader = new PdfReader(input);
        try (FileOutputStream out = new FileOutputStream(output)) {
            PdfStamper stamper = new PdfStamper(reader, out, '\0', true);
            LtvVerification ltv = stamper.getLtvVerification();
            AcroFields fields = stamper.getAcroFields();
            List<byte[]> certificates = new ArrayList<>();
            for (Certificate c : chain) certificates.add(c.getEncoded());
            for (String name : fields.getSignatureNames())
                ltv.addVerification(name, Collections.<byte[]>emptyList(), Collections.<byte[]>emptyList(),
                                    certificates);
            ltv.merge();
            stamper.close();
        }
    }

    static void itextFill(String input, String output, String assignment) throws Exception {
        String[] parts = assignment.split("=", 2);
        PdfReader reader = new PdfReader(input);
        try (FileOutputStream out = new FileOutputStream(output)) {
            PdfStamper stamper = new PdfStamper(reader, out, '\0', true);
            stamper.getAcroFields().setField(parts[0], parts[1]);
            stamper.close();
        }
    }

    static void pdfboxSignField(String input, String output, String parameter) throws Exception {
        String[] parts = parameter.split("=", 2);
        try (PDDocument document = PDDocument.load(new File(input));
             FileOutputStream out = new FileOutputStream(output)) {
            PDAcroForm form = document.getDocumentCatalog().getAcroForm();
            PDSignatureField field = (PDSignatureField) form.getField(parts[0]);
            PDSignature signature = new PDSignature();
            signature.setFilter(PDSignature.FILTER_ADOBE_PPKLITE);
            signature.setSubFilter(PDSignature.SUBFILTER_ADBE_PKCS7_DETACHED);
            signature.setName("PDFBox signer");
            signature.setSignDate(Calendar.getInstance());
            field.getCOSObject().setItem(COSName.V, signature);
            document.addSignature(signature, Writers::cms);
            // Signing sets an invisible field's rectangle itself: a new one
            // goes in behind it.
            if (parts.length > 1) {
                COSArray rect = new COSArray();
                for (String v : parts[1].split(",")) rect.add(new COSFloat(v));
                field.getWidgets().get(0).getCOSObject().setItem(COSName.RECT, rect);
            }
            document.saveIncremental(out);
        }
    }

    static byte[] cms(InputStream content) throws java.io.IOException {
        try {
            CMSSignedDataGenerator generator = new CMSSignedDataGenerator();
            generator.addSignerInfoGenerator(
                new JcaSignerInfoGeneratorBuilder(new JcaDigestCalculatorProviderBuilder().build())
                    .build(new JcaContentSignerBuilder("SHA256WithRSA").build(key), (X509Certificate) chain[0]));
            generator.addCertificates(new JcaCertStore(Arrays.asList(chain)));
            return generator.generate(new CMSProcessableByteArray(content.readAllBytes()), false).getEncoded();
        } catch (Exception e) {
            throw new java.io.IOException(e);
        }
    }
}
